#include "scan/Scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>

#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "scan/FileScan.h"
#include "scan/FolderWalk.h"
#include "scan/Options.h"
#include "scan/OrderedRunner.h"
#include "scan/Output.h"
#include "scan/Progress.h"
#include "scan/ScanTexts.h"
#include "scan/Wording.h"
#include "support/CustomException.h"
#include "traces/Assessment.h"
#include "traces/Editors.h"
#include "version/VersionTitle.h"

namespace scan {

namespace {

constexpr int kClean = 0;
constexpr int kTraceFound = 1;
constexpr int kTrouble = 2;

// Folders are walked for names with these endings, in any letter case: those
// of the window's open dialog, *.jpg and *.jpeg, and those that browsers and
// cameras give JPEG files too, unless --ext names others.
bool HasEnding(const std::string& path, const std::vector<std::string>& endings) {
  // Compared in place, with no lowered copy: this runs on the walking thread
  // for every name in every folder.
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const auto endsWith = [&](const std::string& ending) {
    const std::size_t length = ending.size() + 1;
    if (path.size() - start < length || path[path.size() - length] != '.') {
      return false;
    }
    const std::size_t from = path.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(path[from + i])) != ending[i]) {
        return false;
      }
    }
    return true;
  };
  return std::any_of(endings.begin(), endings.end(), endsWith);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The counts of the results delivered, and from them the exit status.
class Tally {
 public:
  Tally(bool countSkipped, bool countAssessed)
      : countSkipped_(countSkipped), countAssessed_(countAssessed) {}

  void Add(const FileResult& result) {
    if (result.skipped) {
      ++skipped_;
      return;
    }
    ++scanned_;
    if (!result.Readable()) {
      ++unreadable_;
    } else if (!result.jpeg) {
      ++notJpeg_;
    } else if (result.found) {
      ++found_;
    } else {
      ++clean_;
    }
    if (result.Readable() && result.jpeg && result.assessment) {
      ++assessed_[static_cast<int>(result.assessment->assessed)];
    }
  }
  // A list of paths that could not be read leaves the scan incomplete.
  void AddTrouble() { trouble_ = true; }
  int Status() const {
    return trouble_ || unreadable_ > 0 ? kTrouble : found_ > 0 ? kTraceFound : kClean;
  }
  // One line in English whatever the report's language, the same shape
  // every time, so that a program can add summaries up; with --all-files, the
  // files passed over as no JPEG are counted before the time, and so are the
  // JPEGs of each assessment class after them when the scan assessed them.
  std::string Summary(double seconds) const {
    char line[400];
    char skipped[64] = "";
    char assessed[128] = "";
    if (countSkipped_) {
      std::snprintf(skipped, sizeof skipped, ", %llu skipped", Count(skipped_));
    }
    if (countAssessed_) {
      std::snprintf(assessed, sizeof assessed,
                    ", %llu edited, %llu likely-edited, %llu no-evidence",
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kEdited)]),
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kLikelyEdited)]),
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kNoEvidence)]));
    }
    std::snprintf(line, sizeof line,
                  "%s: %llu %s scanned: %llu with trace, %llu clean, %llu not JPEG, %llu "
                  "unreadable%s%s, %.2f s",
                  kProgramName, Count(scanned_), scanned_ == 1 ? "file" : "files", Count(found_),
                  Count(clean_), Count(notJpeg_), Count(unreadable_), skipped, assessed, seconds);
    return line;
  }
  // The same counts for programs, as one JSON object whose members are
  // always these, in this order: a count that this scan did not keep (the
  // skipped files without --all-files, the classes when nothing was
  // assessed) is null rather than left out.
  std::string SummaryJson(double seconds) const {
    char line[400];
    char skipped[32] = "null";
    char assessed[128] = "null";
    if (countSkipped_) {
      std::snprintf(skipped, sizeof skipped, "%llu", Count(skipped_));
    }
    if (countAssessed_) {
      std::snprintf(assessed, sizeof assessed,
                    "{\"edited\":%llu,\"likely-edited\":%llu,\"no-evidence\":%llu}",
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kEdited)]),
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kLikelyEdited)]),
                    Count(assessed_[static_cast<int>(traces::AssessmentClass::kNoEvidence)]));
    }
    std::snprintf(line, sizeof line,
                  "{\"scanned\":%llu,\"with_trace\":%llu,\"clean\":%llu,\"not_jpeg\":%llu,"
                  "\"unreadable\":%llu,\"skipped\":%s,\"assessed\":%s,\"seconds\":%.2f}",
                  Count(scanned_), Count(found_), Count(clean_), Count(notJpeg_),
                  Count(unreadable_), skipped, assessed, seconds);
    return line;
  }

 private:
  static unsigned long long Count(std::uint64_t count) {
    return static_cast<unsigned long long>(count);
  }

  std::uint64_t scanned_ = 0;
  std::uint64_t found_ = 0;
  std::uint64_t clean_ = 0;
  std::uint64_t notJpeg_ = 0;
  std::uint64_t unreadable_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t assessed_[3] = {0, 0, 0};
  bool countSkipped_;
  bool countAssessed_;
  bool trouble_ = false;
};

// One line to standard error in one write, so that nothing else written
// there, by this process or another, can split it.
void WriteLine(std::ostream& err, const std::string& text) {
  const std::string line = text + '\n';
  err.write(line.data(), static_cast<std::streamsize>(line.size()));
  err.flush();
}

// After the program's name every message starts in lower case, as the
// messages of other programs do; a file's error keeps its capital in the JSON
// lines, where it stands as a sentence of its own. A word in capitals (JPEG)
// or a name in quotes is left as it is.
std::string AfterProgramName(std::string message) {
  if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
      std::islower(static_cast<unsigned char>(message[1]))) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return message;
}

// A name in a message is shown with its control bytes escaped, so that it can
// neither forge a line nor steer the terminal.
void Complain(std::ostream& err, const std::string& message) {
  WriteLine(err, std::string(kProgramName) + ": " + AfterProgramName(PrintableText(message)));
}

// The results can no longer be written: the scan stops.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void CheckOutput(std::ostream& out) {
  if (!out) {
    const int error = errno;
    throw OutputError(std::string("cannot write the results: ") +
                      (error != 0 ? std::strerror(error) : "the output failed") + ".");
  }
}

bool UseColour(const ScanOptions& options, const ScanEnvironment& environment) {
  switch (options.colour) {
    case ColourMode::kAlways:
      return true;
    case ColourMode::kNever:
      return false;
    case ColourMode::kAuto:
      break;
  }
  return environment.outputIsTerminal && !environment.noColour;
}

std::string PlacesText(const std::vector<std::string>& places) {
  std::string text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + ("\"" + places[i] + "\"");
  }
  return text;
}

// The verdict's words for the report, or nothing after a complaint.
std::optional<analysis::VerdictWording> ReportWording(const ScanOptions& options,
                                                      const ScanEnvironment& environment,
                                                      std::ostream& err) {
  const std::vector<std::string> places =
      LanguageFilePlaces(options.captionsFile, environment.programPath);
  const std::string file = FindLanguageFile(places);
  if (file.empty()) {
    Complain(err, "no language file found: looked for " + PlacesText(places) +
                      ". Name one with --captions FILE, or ask for --json, which needs none.");
    return std::nullopt;
  }
  try {
    return ReadVerdictWording(file, options.language);
  } catch (const support::CustomException& error) {
    Complain(err, "the language file \"" + file + "\" cannot be read: " + error.Message() + ".");
  } catch (const std::exception& error) {
    Complain(err, "the language file \"" + file + "\" cannot be read: " + error.what());
  }
  return std::nullopt;
}

// The editor table: the one named, else the one beside the program or
// installed with it, else the one built in, which is the same as the one
// shipped; nothing after a complaint when the one named or found cannot be
// read.
std::optional<traces::EditorTable> Editors(const ScanOptions& options,
                                           const ScanEnvironment& environment, std::ostream& err) {
  const std::string file = FindLanguageFile(
      DataFilePlaces(options.editorsFile, environment.programPath, kEditorTableName));
  if (file.empty() && !options.editorsFile.empty()) {
    Complain(err, "the editor table \"" + options.editorsFile + "\" is not there.");
    return std::nullopt;
  }
  if (file.empty()) {
    return traces::EditorTable::Shipped();
  }
  try {
    return traces::EditorTable::FromFile(file);
  } catch (const std::exception& error) {
    Complain(err, error.what());
  }
  return std::nullopt;
}

// Gives every file that a PATH stands for, in the order they are scanned, a
// folder's files a run at a time: a PATH that is no folder is scanned
// whatever its name (and reported if it is not there), a folder that cannot
// be listed stands in its place with the reason; with each run, whether
// folders of the tree are still to come. The scan and --list-files both take
// their paths from here, so that a listing is the scan's order.
// `asPath`: a PATH of the command line, where "-" is standard input; in a
// list it is a file of that name.
void ForEachRun(const std::string& path, bool asPath, const ScanOptions& options,
                const std::function<void(std::vector<ScanTarget>, bool more)>& give) {
  if (asPath && path == kStandardInputName) {
    ScanTarget item{path, std::string()};
    item.standardInput = true;
    give({std::move(item)}, false);
    return;
  }
  // A line of a list can hold a NUL byte, which no name can: the system
  // would be given only the name before it.
  if (path.find('\0') != std::string::npos) {
    give({{path, "Cannot open \"" + path + "\": a name cannot hold a NUL byte."}}, false);
    return;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    ScanTarget item{path, std::string()};
    // A name that a walk elsewhere found, judged as that walk would have.
    if (!asPath && options.listedAsWalked && options.allFiles) {
      if (!IsRegularFile(path) && std::filesystem::exists(path, error)) {
        return;
      }
      item.onlyIfJpeg = true;
    }
    give({std::move(item)}, false);
    return;
  }
  WalkRules rules;
  rules.maxDepth = options.maxDepth;
  rules.followLinks = options.followLinks;
  rules.excludes = options.excludes;
  WalkFolder(path, rules, [&give, &options](std::vector<WalkEntry> entries, bool more) {
    std::vector<ScanTarget> items;
    items.reserve(entries.size());
    for (WalkEntry& entry : entries) {
      if (!entry.error.empty()) {
        items.push_back({std::move(entry.path), std::move(entry.error), false});
      } else if (options.allFiles) {
        // A link is taken for the regular file it leads to; a pipe or a
        // device is no file to judge, and reading one could wait for ever.
        if (entry.regular || IsRegularFile(entry.path)) {
          ScanTarget item{std::move(entry.path), std::string(), entry.regular};
          item.onlyIfJpeg = true;
          items.push_back(std::move(item));
        }
      } else if (HasEnding(entry.path, options.extensions)) {
        items.push_back({std::move(entry.path), std::move(entry.error), entry.regular});
      }
    }
    for (ScanTarget& item : items) {
      item.walked = true;
    }
    if (!items.empty()) {
      give(std::move(items), more);
    }
  });
}

// `submitted`: counts the files handed on. With --report-unreadable the name
// is no more than a name: nothing is looked up or walked, and its result is
// the reason, made and written as every unreadable file's.
void SubmitPath(const std::string& path, bool asPath, const ScanOptions& options,
                OrderedRunner& runner, std::uint64_t& submitted) {
  if (!options.unreadableReason.empty()) {
    ++submitted;
    runner.SubmitRun({{path, "Cannot read \"" + path + "\": " + options.unreadableReason + "."}},
                     false);
    return;
  }
  ForEachRun(path, asPath, options, [&](std::vector<ScanTarget> items, bool more) {
    submitted += items.size();
    runner.SubmitRun(std::move(items), more);
  });
}

// The lists of paths of --files-from, opened before anything is scanned, so
// that a list that is not there costs no half scan.
class PathLists {
 public:
  // Complains and gives false when a list cannot be opened.
  bool Open(const std::vector<std::string>& names, std::istream* input, std::ostream& err) {
    for (const std::string& name : names) {
      if (name == "-") {
        lists_.push_back({name, input, nullptr});
        continue;
      }
      auto file = std::make_unique<std::ifstream>(name, std::ios::binary);
      if (!file->is_open()) {
        Complain(err,
                 "cannot read the list of paths \"" + name + "\": " + std::strerror(errno) + ".");
        return false;
      }
      lists_.push_back({name, file.get(), std::move(file)});
    }
    return true;
  }

  // Gives each path of each list in turn, as it is read, so that a list
  // still being written (by find, say) is scanned as it comes. Empty names
  // are passed over: a line feed at the end is no name. Gives false when a
  // list could not be read to its end; `complain` has then been told why.
  bool Read(char separator, const std::function<void(const std::string&)>& give,
            const std::function<void(const std::string&)>& complain) {
    bool whole = true;
    for (List& list : lists_) {
      if (list.stream == nullptr) {
        complain("cannot read the list of paths from standard input.");
        whole = false;
        continue;
      }
      for (std::string path; std::getline(*list.stream, path, separator);) {
        if (!path.empty()) {
          give(path);
        }
      }
      if (list.stream->bad()) {
        complain("cannot read the list of paths \"" + ListName(list) + "\" to its end.");
        whole = false;
      }
    }
    return whole;
  }

 private:
  struct List {
    std::string name;
    std::istream* stream;
    std::unique_ptr<std::ifstream> file;
  };

  static std::string ListName(const List& list) {
    return list.name == "-" ? "standard input" : list.name;
  }

  std::vector<List> lists_;
};

// The name of a result for -l or --files-without-trace, or nothing when it is
// not one to list; a file that is not a JPEG or could not be read is in
// neither list.
std::string ListedName(const FileResult& result, const ScanOptions& options) {
  if (!result.Readable() || !result.jpeg) {
    return std::string();
  }
  bool wanted = false;
  if (options.names == NameList::kAssessed) {
    for (const std::string& name : options.assessedClasses) {
      wanted =
          wanted || (result.assessment && traces::ClassNamed(name) == result.assessment->assessed);
    }
  } else {
    wanted = options.names == NameList::kWithTrace ? result.found : !result.found;
  }
  return wanted ? NameLine(result.path, options.nulOutput) : std::string();
}

bool ShowSummary(const ScanOptions& options, const ScanEnvironment& environment) {
  switch (options.summary) {
    case SummaryMode::kAlways:
      return true;
    case SummaryMode::kNever:
      return false;
    case SummaryMode::kAuto:
      break;
  }
  return environment.errorIsTerminal;
}

// The program's name and version on the first line, as programs that read it
// expect, then the window's title, from the version record linked into the
// scanner.
std::string VersionText() {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  version::ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  return std::string(kProgramName) + " " + fileVersion + "\n" +
         version::WindowTitle(productName, fileVersion, companyName) + "\n";
}

// The read buffers of the scanning threads: each run of targets borrows one
// and gives it back, so that a thread reads every small file into the same
// memory. Not a thread_local: one with a destructor is registered at a
// thread's first use of it, and where memory has run out the C library ends
// the process there.
class ReadBuffers {
 public:
  // At most `kept` are kept between runs, one for each thread there may be.
  explicit ReadBuffers(std::size_t kept) { free_.reserve(kept); }

  std::unique_ptr<jpeg::ReadBuffer> Borrow() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<jpeg::ReadBuffer> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique<jpeg::ReadBuffer>();
  }

  void GiveBack(std::unique_ptr<jpeg::ReadBuffer> buffer) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < free_.capacity()) {
      free_.push_back(std::move(buffer));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<jpeg::ReadBuffer>> free_;
};

// What the scanner prints for one result: its name for a list of names, its
// JSON line, or its report.
class Printer {
 public:
  Printer(const ScanOptions& options, const std::optional<analysis::VerdictWording>& wording,
          bool colour, bool tracesWanted)
      : options_(options), wording_(wording), colour_(colour), tracesWanted_(tracesWanted) {}

  std::string operator()(const FileResult& result) const {
    if (options_.names != NameList::kNone) {
      return ListedName(result, options_);
    }
    if (options_.json) {
      return ReportJson(result, tracesWanted_);
    }
    // Without words only files reported unreadable unread are scanned, and
    // the report has no line for a file that cannot be read.
    return wording_ ? ReportText(result, needle_, *wording_, colour_, options_.explain)
                    : std::string();
  }

 private:
  const ScanOptions& options_;
  const std::optional<analysis::VerdictWording>& wording_;
  bool colour_;
  bool tracesWanted_;
  const std::string needle_ = analysis::kEditorTraceText;
};

// What the scanning threads share while they scan: all of it made before the
// first file and only read after, but for the read buffers, which keep their
// own lock.
struct SharedWork {
  SharedWork(ScanContext scanContext, Printer printer, Progress* shown, std::istream* stdinput,
             std::size_t buffersKept)
      : context(std::move(scanContext)),
        print(printer),
        progress(shown),
        input(stdinput),
        buffers(buffersKept) {}

  const ScanContext context;
  const Printer print;
  Progress* const progress;
  std::istream* const input;
  ReadBuffers buffers;
};

// The results of a run of targets, in their order, each with what is printed
// for it.
std::vector<FileResult> ScanRun(const std::vector<ScanTarget>& targets, SharedWork& work) {
  struct Borrowed {
    ReadBuffers& buffers;
    std::unique_ptr<jpeg::ReadBuffer> buffer;
    ~Borrowed() { buffers.GiveBack(std::move(buffer)); }
  } borrowed{work.buffers, work.buffers.Borrow()};
  std::vector<FileResult> results;
  results.reserve(targets.size());
  for (const ScanTarget& target : targets) {
    if (work.progress != nullptr) {
      work.progress->Reading(target.path);
    }
    try {
      if (!target.standardInput) {
        results.push_back(ScanFile(target, work.context, borrowed.buffer.get()));
      } else if (work.input != nullptr) {
        results.push_back(ScanStream(*work.input, target.path, work.context));
      } else {
        results.push_back(UnreadableFile(target.path, "Cannot read standard input."));
      }
      FileResult& result = results.back();
      result.skipped = target.onlyIfJpeg && result.Readable() && !result.jpeg;
      if (!result.skipped) {
        result.printed = work.print(result);
        // What is printed is all the output needs of the segments and
        // traces, and the tally needs only the verdict and the class: a
        // result waiting its turn holds its line alone, on the thread that
        // made it (with the traces and their reasons, a scan held twice the
        // memory and took twice the page faults).
        result.segments = std::vector<SegmentFacts>();
        result.traces = std::vector<traces::Trace>();
        if (result.assessment) {
          result.assessment->reasons = std::vector<traces::Trace>();
        }
      }
    } catch (const std::bad_alloc&) {
      // The file's lines did not fit: it is told by name, in fewer words,
      // with what it held freed.
      if (results.size() > static_cast<std::size_t>(&target - targets.data())) {
        results.pop_back();
      }
      results.push_back(UnscannedForMemory(target.path));
      results.back().printed = work.print(results.back());
    }
  }
  return results;
}

// Where the results go, one at a time and in their order: counted, shown on
// the progress line, written out; and where every complaint goes, from the
// walking thread or the delivering one, one line at a time.
class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, Progress* progress, bool outputIsTerminal,
           Tally& tally)
      : out_(out),
        err_(err),
        progress_(progress),
        outputIsTerminal_(outputIsTerminal),
        tally_(tally),
        // Standard error tied to the results, as std::cerr is, would flush
        // them before each message, from the walking thread too, while the
        // delivering thread fills them. The results are flushed where that is
        // safe instead: under the progress line's lock, which every write of
        // them takes, or by the delivering thread itself.
        tie_(err.tie(nullptr)) {}
  ~Reporter() { err_.tie(tie_); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Whatever else is written while the progress line may stand on the
  // terminal, and every complaint: standard error takes one line at a time.
  std::unique_lock<std::mutex> Hold() {
    return progress_ != nullptr ? progress_->Hold() : std::unique_lock<std::mutex>(errorMutex_);
  }

  void Complain(const std::string& message) {
    const auto lock = Hold();
    if (progress_ != nullptr) {
      out_.flush();
    }
    scan::Complain(err_, message);
  }

  void Deliver(const FileResult& result) {
    tally_.Add(result);
    if (progress_ != nullptr) {
      progress_->Done(result.Readable() && result.jpeg && result.found);
    }
    if (!result.Readable()) {
      // On one terminal, a file's complaint still follows the results
      // before it.
      if (progress_ == nullptr && tie_ == &out_) {
        out_.flush();
      }
      Complain(result.error);
    }
    if (progress_ == nullptr) {
      out_ << result.printed;
      CheckOutput(out_);
    } else if (!progress_->Write(result.printed, outputIsTerminal_)) {
      const auto lock = Hold();
      CheckOutput(out_);
    }
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  Progress* const progress_;
  const bool outputIsTerminal_;
  Tally& tally_;
  std::mutex errorMutex_;
  std::ostream* const tie_;
};

int Scan(const ScanOptions& options, const ScanEnvironment& environment, std::ostream& out,
         std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<analysis::VerdictWording> wording;
  // Files reported unreadable unread print nothing that takes the words, and
  // need no table of editors either.
  const bool reads = options.unreadableReason.empty();
  if (reads && !options.json && options.names == NameList::kNone) {
    wording = ReportWording(options, environment, err);
    if (!wording) {
      return kTrouble;
    }
  }
  PathLists lists;
  if (!lists.Open(options.listFiles, environment.input, err)) {
    return kTrouble;
  }
  const bool tracesWanted = options.names == NameList::kAssessed ||
                            (options.names == NameList::kNone &&
                             (options.json ? options.traces : options.explain || options.deep));
  // Read only for a scan that reads traces, so that a table that cannot be
  // read stops no other.
  std::optional<traces::EditorTable> editors;
  if (reads && tracesWanted) {
    editors = Editors(options, environment, err);
    if (!editors) {
      return kTrouble;
    }
  }
  std::optional<Progress> progress;
  if (options.progress && environment.errorIsTerminal) {
    progress.emplace(out, err, environment.errorColumns);
  }
  Progress* const shown = progress ? &*progress : nullptr;
  Tally tally(options.allFiles, tracesWanted);
  Reporter reporter(out, err, shown, environment.outputIsTerminal, tally);
  ScanWants wants;
  // Only the JSON lines list the segments; every other output needs only the
  // verdict.
  wants.segments = options.names == NameList::kNone && options.json;
  wants.traces = tracesWanted;
  wants.deep = tracesWanted && options.deep;
  wants.editors = editors ? &*editors : nullptr;
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, environment.processors);
  SharedWork work(ScanContext(analysis::kEditorTraceText, wants),
                  Printer(options, wording, UseColour(options, environment), tracesWanted), shown,
                  environment.input, jobs + 1);
  const auto complain = [&reporter](const std::string& message) { reporter.Complain(message); };
  int status = kTrouble;
  try {
    OrderedRunner runner(
        jobs, [&work](const std::vector<ScanTarget>& targets) { return ScanRun(targets, work); },
        [&reporter](const FileResult& result) { reporter.Deliver(result); });
    std::uint64_t submitted = 0;
    const bool listsWhole = lists.Read(
        options.nulInput ? '\0' : '\n',
        [&](const std::string& path) { SubmitPath(path, false, options, runner, submitted); },
        complain);
    if (!listsWhole) {
      tally.AddTrouble();
    }
    for (const std::string& path : options.paths) {
      SubmitPath(path, true, options, runner, submitted);
    }
    if (progress) {
      progress->Total(submitted);
    }
    runner.Finish(true);
    const auto lock = reporter.Hold();
    out.flush();
    CheckOutput(out);
    status = tally.Status();
  } catch (const OutputError& error) {
    complain(error.what());
  }
  if (progress) {
    progress->Stop();
  }
  if (ShowSummary(options, environment)) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    WriteLine(err, options.summaryJson ? tally.SummaryJson(seconds) : tally.Summary(seconds));
  }
  return status;
}

// --list-files: the paths a scan of the same command line would read, in its
// order, one a line as names are shown, or NUL-ended with -0. No file is
// opened and no language file is needed. A folder that cannot be listed is
// told as the scan tells it and still listed in its place, so that a scan of
// the listing reports it where the scan itself would; the status is then 2.
int ListFiles(const ScanOptions& options, const ScanEnvironment& environment, std::ostream& out,
              std::ostream& err) {
  PathLists lists;
  if (!lists.Open(options.listFiles, environment.input, err)) {
    return kTrouble;
  }
  bool trouble = false;
  const auto complain = [&err](const std::string& message) { Complain(err, message); };
  const auto list = [&](const std::string& path, bool asPath) {
    ForEachRun(path, asPath, options, [&](std::vector<ScanTarget> items, bool) {
      for (const ScanTarget& item : items) {
        if (!item.error.empty()) {
          trouble = true;
          complain(item.error);
        }
        // A line of a list that holds a NUL byte names no file, and NUL
        // after each name would cut it into pieces that each look like a
        // name. Marked, it comes out whole for a program to hand on: its
        // NUL bytes as line feeds, which such a line cannot hold. Unmarked,
        // the complaint alone tells of it.
        if (options.nulOutput && item.path.find('\0') != std::string::npos) {
          if (!options.markWalked) {
            continue;
          }
          std::string line = item.path;
          std::replace(line.begin(), line.end(), '\0', '\n');
          out << 'n' << line << '\0';
          if (options.shownNames) {
            out << PrintableText(item.path) << '\0';
          }
          continue;
        }
        if (options.markWalked) {
          out << (item.walked ? 'w' : 'p');
        }
        out << NameLine(item.path, options.nulOutput);
        if (options.shownNames) {
          out << PrintableText(item.path) << (options.nulOutput ? '\0' : '\n');
        }
      }
      CheckOutput(out);
    });
  };
  try {
    if (!lists.Read(
            options.nulInput ? '\0' : '\n', [&list](const std::string& path) { list(path, false); },
            complain)) {
      trouble = true;
    }
    for (const std::string& path : options.paths) {
      list(path, true);
    }
    out.flush();
    CheckOutput(out);
  } catch (const OutputError& error) {
    complain(error.what());
    return kTrouble;
  }
  return trouble ? kTrouble : kClean;
}

}  // namespace

int RunScanner(const std::vector<std::string>& arguments, const ScanEnvironment& environment,
               std::ostream& out, std::ostream& err) {
  ScanOptions options;
  try {
    options = ParseOptions(arguments);
  } catch (const UsageError& error) {
    Complain(err, std::string(error.what()) + " " + kTryHelpText);
    return kTrouble;
  }
  if (options.help || options.version) {
    try {
      out << (options.help ? HelpText() : VersionText());
      out.flush();
      CheckOutput(out);
    } catch (const OutputError& error) {
      Complain(err, error.what());
      return kTrouble;
    }
    return kClean;
  }
  // Nothing is half done when the system refuses: no result is given for a
  // file that was not scanned, and the status says so.
  try {
    return options.listOnly ? ListFiles(options, environment, out, err)
                            : Scan(options, environment, out, err);
  } catch (const std::system_error& error) {
    Complain(err, std::string("cannot start the scan: ") + error.what() + ".");
  } catch (const std::bad_alloc&) {
    Complain(err, "not enough memory to go on.");
  }
  return kTrouble;
}

}  // namespace scan

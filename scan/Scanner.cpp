#include "scan/Scanner.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <ostream>

#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "os/TreeWalk.h"
#include "os/WorkerPool.h"
#include "scan/FileScan.h"
#include "scan/Options.h"
#include "scan/OrderedRunner.h"
#include "scan/Output.h"
#include "scan/ScanTexts.h"
#include "scan/Wording.h"
#include "scan/WorkerMessages.h"
#include "support/CustomException.h"
#include "version/VersionTitle.h"

namespace {

constexpr int kClean = 0;
constexpr int kTraceFound = 1;
constexpr int kTrouble = 2;

// Folders are walked for these endings, in any letter case, as the window's
// open dialog lists *.jpg and *.jpeg.
bool HasJpegName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto endsWith = [&](const std::string& ending) {
    return name.size() >= ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  };
  return endsWith(".jpg") || endsWith(".jpeg");
}

// The exit status so far, from the results delivered.
class Tally {
 public:
  void Add(const FileResult& result) {
    if (!result.Readable() || !result.jpeg) {
      trouble_ = true;
    } else if (result.found) {
      found_ = true;
    }
  }
  int Status() const { return trouble_ ? kTrouble : found_ ? kTraceFound : kClean; }

 private:
  bool trouble_ = false;
  bool found_ = false;
};

void Complain(std::ostream& err, const std::string& message) {
  err << kProgramName << ": " << message << std::endl;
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
std::optional<VerdictWording> ReportWording(const ScanOptions& options,
                                            const ScanEnvironment& environment, std::ostream& err) {
  const std::vector<std::string> places =
      LanguageFilePlaces(options.captionsFile, environment.currentFolder, environment.programPath);
  const std::string file = FindLanguageFile(places);
  if (file.empty()) {
    Complain(err, "no language file found: looked for " + PlacesText(places) +
                      ". Name one with --captions FILE, or ask for --json, which needs none.");
    return std::nullopt;
  }
  try {
    return ReadVerdictWording(file, options.language);
  } catch (const CustomException& error) {
    Complain(err, "the language file \"" + file + "\" cannot be read: " + error.Message() + ".");
  } catch (const std::exception& error) {
    Complain(err, "the language file \"" + file + "\" cannot be read: " + error.what());
  }
  return std::nullopt;
}

// Hands every file that a PATH stands for to the runner, in order.
void SubmitPath(const std::string& path, OrderedRunner& runner) {
  if (!os::IsFolder(path)) {
    runner.Submit({path, std::string()});
    return;
  }
  os::TreeWalk walk(path);
  os::TreeWalk::Item item;
  while (walk.Next(item)) {
    if (!item.error.empty() || HasJpegName(item.path)) {
      runner.Submit({item.path, item.error});
    }
  }
}

FileResult BrokenOff(const std::string& path) {
  return UnreadableFile(path, "Cannot read \"" + path +
                                  "\": its scan broke off, as when the file shrinks or the disk "
                                  "fails while it is read.");
}

// The results of the items from worker `index`. When the worker dies on a
// batch, each file of it is tried alone, so that only the one it died on is
// lost.
std::vector<FileResult> ScanInWorker(os::WorkerPool& workers, unsigned index,
                                     const std::vector<ScanItem>& items) {
  std::vector<std::string> paths;
  for (const ScanItem& item : items) {
    if (item.error.empty()) {
      paths.push_back(item.path);
    }
  }
  std::vector<FileResult> scanned;
  if (!paths.empty()) {
    if (const std::optional<std::string> answer = workers.Ask(index, EncodePaths(paths))) {
      scanned = DecodeResults(paths, *answer);
    } else {
      for (const std::string& path : paths) {
        const std::optional<std::string> alone = workers.Ask(index, EncodePaths({path}));
        scanned.push_back(alone ? DecodeResults({path}, *alone).front() : BrokenOff(path));
      }
    }
  }
  std::vector<FileResult> results;
  std::size_t next = 0;
  for (const ScanItem& item : items) {
    results.push_back(item.error.empty() ? std::move(scanned[next++])
                                         : UnreadableFile(item.path, item.error));
  }
  return results;
}

// The window's title, from the version record linked into the scanner.
std::string VersionText() {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  return WindowTitle(productName, fileVersion, companyName);
}

int Scan(const ScanOptions& options, const ScanEnvironment& environment, std::ostream& out,
         std::ostream& err) {
  std::optional<VerdictWording> wording;
  if (!options.json) {
    wording = ReportWording(options, environment, err);
    if (!wording) {
      return kTrouble;
    }
  }
  const bool colour = UseColour(options, environment);
  const std::string needle = kEditorTraceText;
  Tally tally;
  const auto deliver = [&](const FileResult& result) {
    tally.Add(result);
    if (!result.Readable()) {
      Complain(err, result.error);
    }
    out << (options.json ? ReportJson(result) : ReportText(result, needle, *wording, colour));
  };
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, environment.processors);
  // Each file is scanned in a worker process, one per thread of the runner,
  // started before the runner's threads are.
  os::WorkerPool workers(jobs, [needle](const std::string& request) {
    std::vector<FileResult> results;
    for (const std::string& path : DecodePaths(request)) {
      results.push_back(ScanFile(path, needle));
    }
    return EncodeResults(results);
  });
  const auto work = [&workers](const std::vector<ScanItem>& items, unsigned thread) {
    return ScanInWorker(workers, thread, items);
  };
  OrderedRunner runner(jobs, work, deliver);
  for (const std::string& path : options.paths) {
    SubmitPath(path, runner);
  }
  runner.Finish();
  out.flush();
  return tally.Status();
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
  if (options.help) {
    out << kHelpText;
    return kClean;
  }
  if (options.version) {
    out << VersionText() << "\n";
    return kClean;
  }
  return Scan(options, environment, out, err);
}

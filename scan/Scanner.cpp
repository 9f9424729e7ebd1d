#include "scan/Scanner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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
#include "scan/ScanTexts.h"
#include "scan/Wording.h"
#include "support/CustomException.h"
#include "version/VersionTitle.h"

namespace {

constexpr int kClean = 0;
constexpr int kTraceFound = 1;
constexpr int kTrouble = 2;

// Folders are walked for these endings, in any letter case, as the window's
// open dialog lists *.jpg and *.jpeg.
bool HasJpegName(const std::string& path) {
  // Compared in place, with no lowered copy: this runs on the walking thread
  // for every name in every folder.
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const auto endsWith = [&](const char* ending, std::size_t length) {
    if (path.size() - start < length) {
      return false;
    }
    const std::size_t from = path.size() - length;
    for (std::size_t i = 0; i < length; ++i) {
      if (std::tolower(static_cast<unsigned char>(path[from + i])) != ending[i]) {
        return false;
      }
    }
    return true;
  };
  return endsWith(".jpg", 4) || endsWith(".jpeg", 5);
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

// A name in a message is shown with its control bytes escaped, so that it can
// neither forge a line nor steer the terminal.
void Complain(std::ostream& err, const std::string& message) {
  err << kProgramName << ": " << PrintableText(message) << std::endl;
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

// Hands every file that a PATH stands for to the runner, in order, a folder's
// files a run at a time.
void SubmitPath(const std::string& path, OrderedRunner& runner) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    runner.Submit({path, std::string()});
    return;
  }
  WalkFolder(path, [&runner](std::vector<WalkEntry> entries) {
    std::vector<ScanItem> items;
    for (WalkEntry& entry : entries) {
      if (!entry.error.empty() || HasJpegName(entry.path)) {
        items.push_back({std::move(entry.path), std::move(entry.error)});
      }
    }
    if (!items.empty()) {
      runner.SubmitRun(std::move(items));
    }
  });
}

using Print = std::function<std::string(const FileResult&)>;

std::vector<FileResult> ScanItems(const std::vector<ScanItem>& items, const std::string& needle,
                                  const Print& print) {
  std::vector<FileResult> results;
  for (const ScanItem& item : items) {
    results.push_back(item.error.empty() ? ScanFile(item.path, needle)
                                         : UnreadableFile(item.path, item.error));
    results.back().printed = print(results.back());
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
    out << result.printed;
    CheckOutput(out);
  };
  const Print print = [&](const FileResult& result) {
    return options.json ? ReportJson(result) : ReportText(result, needle, *wording, colour);
  };
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, environment.processors);
  const auto work = [&needle, &print](const std::vector<ScanItem>& items) {
    return ScanItems(items, needle, print);
  };
  try {
    OrderedRunner runner(jobs, work, deliver);
    for (const std::string& path : options.paths) {
      SubmitPath(path, runner);
    }
    runner.Finish();
    out.flush();
    CheckOutput(out);
  } catch (const OutputError& error) {
    Complain(err, error.what());
    return kTrouble;
  }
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
  // Nothing is half done when the system refuses: no result is given for a
  // file that was not scanned, and the status says so.
  try {
    return Scan(options, environment, out, err);
  } catch (const std::system_error& error) {
    Complain(err, std::string("cannot start the scan: ") + error.what() + ".");
  } catch (const std::bad_alloc&) {
    Complain(err, "not enough memory to go on.");
  }
  return kTrouble;
}

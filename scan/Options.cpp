#include "scan/Options.h"

#include <getopt.h>
#include <cctype>

#include <cstddef>

#include "scan/ScanTexts.h"

namespace {

// The most threads that -j accepts; more would only cost memory.
constexpr unsigned long kMostJobs = 1024;

std::string Upper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string LanguageCode(const std::string& value) {
  const std::string code = Upper(value);
  if (code != "EN" && code != "RU") {
    throw UsageError("--lang takes EN or RU, not \"" + value + "\".");
  }
  return code;
}

ColourMode Colour(const std::string& value) {
  if (value == "auto") {
    return ColourMode::kAuto;
  }
  if (value == "always") {
    return ColourMode::kAlways;
  }
  if (value == "never") {
    return ColourMode::kNever;
  }
  throw UsageError("--color takes auto, always or never, not \"" + value + "\".");
}

unsigned Jobs(const std::string& value) {
  std::size_t used = 0;
  unsigned long jobs = 0;
  try {
    jobs = std::stoul(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || value[0] == '-' || jobs == 0 || jobs > kMostJobs) {
    throw UsageError("-j takes a number from 1 to " + std::to_string(kMostJobs) + ", not \"" +
                     value + "\".");
  }
  return static_cast<unsigned>(jobs);
}

enum LongOnly {
  kJson = 256,
  kLang,
  kCaptions,
  kColor,
  kVersion,
  kFilesFrom,
  kWithoutTrace,
  kSummary,
  kNoSummary,
  kNoProgress,
  kExplain,
  kNoTraces,
  kListFiles,
};

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"json", no_argument, nullptr, kJson},
    {"lang", required_argument, nullptr, kLang},
    {"captions", required_argument, nullptr, kCaptions},
    {"color", required_argument, nullptr, kColor},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"files-with-trace", no_argument, nullptr, 'l'},
    {"files-without-trace", no_argument, nullptr, kWithoutTrace},
    {"summary", no_argument, nullptr, kSummary},
    {"no-summary", no_argument, nullptr, kNoSummary},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"explain", no_argument, nullptr, kExplain},
    {"no-traces", no_argument, nullptr, kNoTraces},
    {"list-files", no_argument, nullptr, kListFiles},
    {nullptr, 0, nullptr, 0},
};

// The leading '-' hands out each path in its place as code 1, whatever
// POSIXLY_CORRECT says, so options may stand anywhere before "--"; the colon
// asks for ':' on a missing value and '?' on an unknown option.
constexpr char kShortOptions[] = "-:hj:0l";
constexpr int kPath = 1;

// The option as written, for a complaint about it.
std::string Written(char* const* argv, int index) {
  return index > 0 ? argv[index - 1] : "";
}

}  // namespace

ScanOptions ParseOptions(const std::vector<std::string>& arguments) {
  // getopt_long reorders its array, so it is given copies; the values it
  // hands out are taken byte for byte.
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  copies.push_back(kProgramName);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& copy : copies) {
    argv.push_back(copy.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ScanOptions options;
  opterr = 0;
  optind = 0;  // starts afresh, as each call reads a command line of its own
  for (;;) {
    int longIndex = -1;
    const int code = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex);
    if (code == -1) {
      break;
    }
    const std::string value = optarg != nullptr ? optarg : "";
    switch (code) {
      case kPath:
        options.paths.push_back(value);
        break;
      case 'h':
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kLang:
        options.language = LanguageCode(value);
        break;
      case kCaptions:
        if (value.empty()) {
          throw UsageError("--captions needs the name of a file.");
        }
        options.captionsFile = value;
        break;
      case kColor:
        options.colour = Colour(value);
        break;
      case 'j':
        options.jobs = Jobs(value);
        break;
      case kFilesFrom:
        if (value.empty()) {
          throw UsageError("--files-from needs the name of a file, or - for standard input.");
        }
        options.listFiles.push_back(value);
        break;
      case '0':
        options.nul = true;
        break;
      case 'l':
        options.names = NameList::kWithTrace;
        break;
      case kWithoutTrace:
        options.names = NameList::kWithoutTrace;
        break;
      case kSummary:
        options.summary = SummaryMode::kAlways;
        break;
      case kNoSummary:
        options.summary = SummaryMode::kNever;
        break;
      case kNoProgress:
        options.progress = false;
        break;
      case kExplain:
        options.explain = true;
        break;
      case kNoTraces:
        options.traces = false;
        break;
      case kListFiles:
        options.listOnly = true;
        break;
      case ':':
        throw UsageError(Written(argv.data(), optind) + " needs a value.");
      default:
        throw UsageError("unknown option \"" +
                         (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                      : Written(argv.data(), optind)) +
                         "\".");
    }
  }
  for (int i = optind; i < argc; ++i) {
    options.paths.push_back(argv[static_cast<std::size_t>(i)]);
  }
  if (options.paths.empty() && options.listFiles.empty() && !options.help && !options.version) {
    throw UsageError(kNoPathText);
  }
  if (options.json && options.names != NameList::kNone) {
    throw UsageError("--json gives every file; it does not go with -l or --files-without-trace.");
  }
  if (options.listOnly && (options.json || options.names != NameList::kNone)) {
    throw UsageError(
        "--list-files scans nothing; it does not go with --json, -l or --files-without-trace.");
  }
  return options;
}

#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace scan {

enum class ColourMode { kAuto, kAlways, kNever };

// What stands on standard output: the report, or only names.
// kAssessed: those of the classes of `assessedClasses`.
enum class NameList { kNone, kWithTrace, kWithoutTrace, kAssessed };

// kAuto: the summary when standard error is a terminal.
enum class SummaryMode { kAuto, kAlways, kNever };

struct ScanOptions {
  std::vector<std::string> paths;
  // Lists of paths to scan before the PATHs, "-" for standard input.
  std::vector<std::string> listFiles;
  // NUL instead of a line feed between the names of the lists of paths.
  bool nulInput = false;
  // NUL instead of a line feed after each name of `names` and of `listOnly`.
  bool nulOutput = false;
  // The endings of the names a folder's walk takes, without the dot, in
  // lower case; matched in any letter case.
  std::vector<std::string> extensions = {"jpg", "jpeg", "jfif", "jpe", "jif"};
  bool extensionsGiven = false;
  // Every regular file below a folder, judged by its first bytes: one that is
  // not a JPEG is passed over and counted as skipped.
  bool allFiles = false;
  // Globs of names below a PATH that the walk passes over.
  std::vector<std::string> excludes;
  // How many levels of folders below a PATH are walked; -1 for all.
  int maxDepth = -1;
  // Links to folders are walked into, as folders.
  bool followLinks = false;
  // --list-files marks each name: 'w' before one a folder's walk found, 'p'
  // before one named by a PATH or a list.
  bool markWalked = false;
  // The names of the lists are judged as a folder's walk judges its names.
  bool listedAsWalked = false;
  // --list-files follows each name with the name as shown, control bytes
  // escaped, and the same ending.
  bool shownNames = false;
  // Not empty: nothing is read, and each name of the lists and each PATH, as
  // it stands, is reported as a file that cannot be read for this reason.
  std::string unreadableReason;
  NameList names = NameList::kNone;
  // The assessment classes of --files-assessed, each as its name.
  std::vector<std::string> assessedClasses;
  // Only the paths that a scan would read, in its order; nothing is read.
  bool listOnly = false;
  SummaryMode summary = SummaryMode::kAuto;
  // The summary as one JSON object of counts, for programs, instead of the
  // line for people.
  bool summaryJson = false;
  bool progress = true;
  // The traces in the text report; --json has them unless `traces` is off.
  bool explain = false;
  bool traces = true;
  // The EXIF thumbnail compared with the image's pixels, in every scan that
  // reads traces; the plain report then reads them for its summary's counts.
  bool deep = false;
  bool json = false;
  std::string language = "EN";
  std::string captionsFile;  // "" for the usual places
  std::string editorsFile;   // "" for the usual places
  ColourMode colour = ColourMode::kAuto;
  unsigned jobs = 0;  // 0 for one per processor
  bool help = false;
  bool version = false;
};

// A command line the scanner cannot follow; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What --help lists an option under; the table keeps each group together.
enum class OptionGroup { kWhatToScan, kWhatToWrite, kOther };

// One option of the command line, defined once: the parser, --help and the
// shell completions are all made from the table of these.
struct OptionSpec {
  OptionGroup group;
  const char* longName;  // without its dashes; nullptr for a short option only
  char shortName;        // '\0' for a long option only
  // The value as --help names it, such as "FILE"; nullptr for a switch.
  const char* argument;
  // What --help says of it: its lines as they stand there, without the
  // indent, separated by line feeds.
  const char* help;
  // Sets what the option means; throws UsageError for a value it refuses.
  void (*set)(ScanOptions& options, const std::string& value);
  // The words the value may be, separated by blanks, for the shells'
  // completions; nullptr when they are not a few words.
  const char* values = nullptr;
};

// Every option, in the order --help lists them.
const std::vector<OptionSpec>& ScannerOptions();

// The text of --help, with the options as the table gives them.
std::string HelpText();

// Reads the arguments that follow the program's name. Options may stand
// anywhere before "--"; what follows it is all paths. Throws UsageError.
ScanOptions ParseOptions(const std::vector<std::string>& arguments);

}  // namespace scan

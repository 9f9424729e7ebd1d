/*
 * Turns a command line into a ScanOptions and builds the --help text, both from the one table
 * kOptions. ParseOptions has getopt_long split the arguments with the tables that Tables() derives
 * from kOptions, finds the entry of each code it returns and calls that entry's `set`, which
 * checks the value and stores it. Rules on one value therefore sit in the table and its small
 * converters, while rules on combinations run after the last argument is read, when their order no
 * longer matters. Whatever is refused leaves as a UsageError. getopt keeps its state in globals,
 * so two threads must not parse at once.
 */
#include "scan/Options.h"

#include <getopt.h>
#include <cctype>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "scan/ScanTexts.h"
#include "traces/Assessment.h"

namespace scan {

namespace {

// The most threads that -j accepts; more would only cost memory.
constexpr unsigned long kMostJobs = 1024;
// The deepest --max-depth taken: deeper than any tree a file system holds.
constexpr unsigned long kMostDepth = 1000000;

// The cast to unsigned char is needed because toupper is defined only for the values of an
// unsigned char and EOF; a byte above 127 in a signed char would be negative.
std::string Upper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// Works byte by byte with the same cast as Upper. Extensions stores its endings through it, which
// keeps ScanOptions::extensions in lower case as its declaration says.
std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Compares in upper case and returns that form, so "ru" and "Ru" both come back as "RU" and later
// code has one spelling to deal with. The complaint quotes the value as it was typed.
std::string LanguageCode(const std::string& value) {
  const std::string code = Upper(value);
  if (code != "EN" && code != "RU") {
    throw UsageError("--lang takes EN or RU, not \"" + value + "\".");
  }
  return code;
}

// The words are matched exactly, so unlike the language code "Always" is refused.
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

// A whole number from `least` to `most`, written as such and nothing else.
unsigned long Number(const std::string& value, const char* option, unsigned long least,
                     unsigned long most) {
  std::size_t used = 0;
  unsigned long number = 0;
  try {
    // stoul throws when the text does not begin with a number or when the number does not fit.
    // Both cases end as used == 0, so they share the one complaint below.
    number = std::stoul(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // `used` is compared with the size to refuse trailing text: "12x" gives used 2 against size 3.
  // The test for '-' is needed because stoul accepts a minus sign and wraps the result into the
  // unsigned range, so a negative text could come out as a number within the limits. An empty
  // value stops at used == 0, before value[0] is looked at.
  if (used == 0 || used != value.size() || value[0] == '-' || number < least || number > most) {
    throw UsageError(std::string(option) + " takes a number from " + std::to_string(least) +
                     " to " + std::to_string(most) + ", not \"" + value + "\".");
  }
  return number;
}

// Zero is refused here because ScanOptions::jobs uses 0 for one job per processor. The cast loses
// nothing, as kMostJobs is the upper limit.
unsigned Jobs(const std::string& value) {
  return static_cast<unsigned>(Number(value, "-j", 1, kMostJobs));
}

// "jpg,.JPEG" as {"jpg", "jpeg"}: the dot is optional, the letter case not
// kept, as names are matched in any case.
std::vector<std::string> Extensions(const std::string& value) {
  std::vector<std::string> extensions;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = value.find(',', from);
    // At the last piece there is no comma, and npos as the length takes the rest of the text. For
    // "jpg,.JPEG" the first round takes 3 characters from 0, the second starts at 4 and takes
    // ".JPEG".
    std::string ending = value.substr(from, comma == std::string::npos ? comma : comma - from);
    if (!ending.empty() && ending[0] == '.') {
      ending.erase(0, 1);
    }
    // Only one leading dot was removed, so "..jpg" and "tar.gz" still hold a dot and are refused,
    // as is a lone ".", which is now empty. An empty piece also ends here, so "jpg,,jpe", "jpg,"
    // and an empty value are errors rather than endings that are dropped.
    if (ending.empty() || ending.find_first_of("./") != std::string::npos) {
      throw UsageError(
          "--ext takes endings of names separated by commas, such as jpg,jpeg, not \"" + value +
          "\".");
    }
    extensions.push_back(Lower(ending));
    if (comma == std::string::npos) {
      return extensions;
    }
    // After a comma in the last place `from` equals the size, which substr still accepts; it gives
    // an empty piece, and the check above refuses it.
    from = comma + 1;
  }
}

// The walk matches patterns against single names, which hold no slash, so a pattern with one is
// refused with a message instead of being kept. The pattern is otherwise returned unchanged, and
// its letter case stays.
std::string Exclude(const std::string& value) {
  if (value.empty()) {
    throw UsageError("--exclude needs a pattern of names, such as '*.tmp'.");
  }
  if (value.find('/') != std::string::npos) {
    throw UsageError("--exclude matches the names of files and folders, not paths: \"" + value +
                     "\" holds a slash.");
  }
  return value;
}

// The help of each option is written as it is wrapped in --help, not wrapped
// here: its lines were broken where they read best. An array, made when the
// program is loaded: a table that takes memory before main could end the
// process where there is none to take, before any message can be given.
const OptionSpec kOptions[] = {
    {OptionGroup::kWhatToScan, "files-from", '\0', "FILE",
     "the paths listed in FILE (- for standard input), one a\n"
     "line, before the PATHs; empty lines are passed over",
     [](ScanOptions& o, const std::string& value) {
       if (value.empty()) {
         throw UsageError("--files-from needs the name of a file, or - for standard input.");
       }
       // Appended, not replaced, so the option may be repeated and the lists keep the order of the
       // command line.
       o.listFiles.push_back(value);
     }},
    {OptionGroup::kWhatToScan, "null-input", 'z', nullptr,
     "the list of --files-from is separated by NUL, not by\n"
     "line feeds",
     [](ScanOptions& o, const std::string&) { o.nulInput = true; }},
    {OptionGroup::kWhatToScan, "null-output", 'Z', nullptr,
     "each name of -l, --files-without-trace and\n"
     "--list-files ends in NUL instead of a line feed",
     [](ScanOptions& o, const std::string&) { o.nulOutput = true; }},
    {OptionGroup::kWhatToScan, "null", '0', nullptr,
     "names end in NUL instead of a line feed: in the list\n"
     "of --files-from and in the names of -l (-z and -Z)",
     [](ScanOptions& o, const std::string&) {
       o.nulInput = true;
       o.nulOutput = true;
     }},
    {OptionGroup::kWhatToScan, "ext", '\0', "LIST",
     "the endings of the names a folder's walk takes,\n"
     "separated by commas, in any letter case (default\n"
     "jpg,jpeg,jfif,jpe,jif)",
     [](ScanOptions& o, const std::string& value) {
       // Replaces the default endings, and those of an earlier --ext, rather than adding to them.
       // The flag is kept beside the list because the list is never empty by default and so cannot
       // show whether the option was given.
       o.extensions = Extensions(value);
       o.extensionsGiven = true;
     }},
    {OptionGroup::kWhatToScan, "all-files", '\0', nullptr,
     "every regular file below a folder, whatever its name;\n"
     "one that is not a JPEG is passed over and counted as\n"
     "skipped",
     [](ScanOptions& o, const std::string&) { o.allFiles = true; }},
    {OptionGroup::kWhatToScan, "exclude", '\0', "GLOB",
     "passes over each file and folder below a PATH whose\n"
     "name matches GLOB, as the shell matches it; may be\n"
     "given more than once",
     [](ScanOptions& o, const std::string& value) { o.excludes.push_back(Exclude(value)); }},
    {OptionGroup::kWhatToScan, "max-depth", '\0', "N",
     "walks at most N levels below a folder PATH: 1 for its\n"
     "own files only",
     [](ScanOptions& o, const std::string& value) {
       // The range check makes the cast to int lossless and keeps out negative numbers; the -1
       // that stands for all levels is only had by leaving the option out.
       o.maxDepth = static_cast<int>(Number(value, "--max-depth", 0, kMostDepth));
     }},
    {OptionGroup::kWhatToScan, "follow", 'L', nullptr,
     "walks into links to folders too (a link back to a\n"
     "folder above is not walked again)",
     [](ScanOptions& o, const std::string&) { o.followLinks = true; }},
    {OptionGroup::kWhatToScan, "mark-walked", '\0', nullptr,
     "with --list-files, for programs that hand the list\n"
     "on: w before each name a folder's walk found, p\n"
     "before each named by a PATH or a list; with -Z, n\n"
     "before a line of a list that holds a NUL byte, and\n"
     "so names no file, with each NUL as a line feed",
     [](ScanOptions& o, const std::string&) { o.markWalked = true; }},
    {OptionGroup::kWhatToScan, "as-walked", '\0', nullptr,
     "judges the names of --files-from as a folder's walk\n"
     "judges its own: with --all-files, one that is not a\n"
     "JPEG is passed over",
     [](ScanOptions& o, const std::string&) { o.listedAsWalked = true; }},
    {OptionGroup::kWhatToScan, "shown-names", '\0', nullptr,
     "with --list-files, for programs that show the names:\n"
     "after each name, the name with its control bytes\n"
     "escaped, as a list without -Z writes it, and the same\n"
     "ending",
     [](ScanOptions& o, const std::string&) { o.shownNames = true; }},
    {OptionGroup::kWhatToScan, "report-unreadable", '\0', "REASON",
     "for programs that could not have the files scanned:\n"
     "reads no file, and reports each name of --files-from\n"
     "and each PATH, as it stands, as a file that cannot be\n"
     "read, 'Cannot read \"NAME\": REASON.', in the output\n"
     "asked for",
     [](ScanOptions& o, const std::string& value) {
       // An empty unreadableReason means that the mode is off, so an empty value would leave the
       // option without effect. It is refused for that reason.
       if (value.empty()) {
         throw UsageError("--report-unreadable needs the reason the files could not be read.");
       }
       o.unreadableReason = value;
     }},
    {OptionGroup::kWhatToScan, "list-files", '\0', nullptr,
     "only the paths that would be scanned, in the scan's\n"
     "order, one a line (with -Z: NUL after each); no file\n"
     "is read and no language file needed",
     [](ScanOptions& o, const std::string&) { o.listOnly = true; }},

    {OptionGroup::kWhatToWrite, "json", '\0', nullptr,
     "one JSON object per file per line instead of the\n"
     "report, with the traces of what made each JPEG and\n"
     "its assessment",
     [](ScanOptions& o, const std::string&) { o.json = true; }},
    {OptionGroup::kWhatToWrite, "no-traces", '\0', nullptr,
     "--json without the traces (a little faster)",
     [](ScanOptions& o, const std::string&) { o.traces = false; }},
    {OptionGroup::kWhatToWrite, "explain", '\0', nullptr,
     "the report with each JPEG's assessment under its\n"
     "verdict, and a line for each trace: kind, where,\n"
     "offset and text",
     [](ScanOptions& o, const std::string&) { o.explain = true; }},
    {OptionGroup::kWhatToWrite, "deep", '\0', nullptr,
     "also decode each EXIF thumbnail and the image at a\n"
     "reduced size, and give a thumbnail-mismatch trace when\n"
     "the thumbnail does not show the image (about the cost\n"
     "of a 1/8 decode of each such file)",
     [](ScanOptions& o, const std::string&) { o.deep = true; }},
    {OptionGroup::kWhatToWrite, "files-with-trace", 'l', nullptr,
     "only the names of the files that hold the trace",
     [](ScanOptions& o, const std::string&) { o.names = NameList::kWithTrace; }},
    {OptionGroup::kWhatToWrite, "files-without-trace", '\0', nullptr,
     "only the names of the JPEGs that do not",
     [](ScanOptions& o, const std::string&) { o.names = NameList::kWithoutTrace; }},
    {OptionGroup::kWhatToWrite, "files-assessed", '\0', "CLASS",
     "only the names of the JPEGs assessed as CLASS:\n"
     "edited, likely-edited or no-evidence (may be given\n"
     "more than once)",
     [](ScanOptions& o, const std::string& value) {
       if (!traces::ClassNamed(value)) {
         throw UsageError("--files-assessed takes edited, likely-edited or no-evidence, not \"" +
                          value + "\".");
       }
       // Catches -l or --files-without-trace given before this option. The opposite order cannot
       // be seen here, as the later option just overwrites `names`; ParseOptions checks for it at
       // the end.
       if (o.names == NameList::kWithTrace || o.names == NameList::kWithoutTrace) {
         throw UsageError(
             "--files-assessed lists by the assessment; it does not go with -l or "
             "--files-without-trace.");
       }
       o.names = NameList::kAssessed;
       o.assessedClasses.push_back(value);
     },
     "edited likely-edited no-evidence"},
    {OptionGroup::kWhatToWrite, "summary", '\0', nullptr,
     "a closing line of counts on standard error, also when\n"
     "it is no terminal",
     [](ScanOptions& o, const std::string&) { o.summary = SummaryMode::kAlways; }},
    {OptionGroup::kWhatToWrite, "summary-json", '\0', nullptr,
     "the summary for programs: one JSON object of counts\n"
     "as the last line of standard error, also when it is\n"
     "no terminal (its members are in the manual)",
     [](ScanOptions& o, const std::string&) {
       o.summary = SummaryMode::kAlways;
       o.summaryJson = true;
     }},
    {OptionGroup::kWhatToWrite, "no-summary", '\0', nullptr, "no closing line, also on a terminal",
     [](ScanOptions& o, const std::string&) { o.summary = SummaryMode::kNever; }},
    {OptionGroup::kWhatToWrite, "no-progress", '\0', nullptr,
     "no progress line on the terminal of standard error",
     [](ScanOptions& o, const std::string&) { o.progress = false; }},
    {OptionGroup::kWhatToWrite, "lang", '\0', "EN|RU",
     "the language of the report lines (default EN)",
     [](ScanOptions& o, const std::string& value) { o.language = LanguageCode(value); }, "EN RU"},
    {OptionGroup::kWhatToWrite, "captions", '\0', "FILE",
     "the language file to take the report's words from;\n"
     "else the one beside the program, else the one\n"
     "installed with it (never one in the current folder)",
     [](ScanOptions& o, const std::string& value) {
       // An empty captionsFile stands for the usual places, so an empty value would pass for the
       // option not being given. --editors refuses one for the same reason.
       if (value.empty()) {
         throw UsageError("--captions needs the name of a file.");
       }
       o.captionsFile = value;
     }},
    {OptionGroup::kWhatToWrite, "editors", '\0', "FILE",
     "the table of editing programs that the software\n"
     "traces are matched against, instead of the one beside\n"
     "the program or installed with it",
     [](ScanOptions& o, const std::string& value) {
       if (value.empty()) {
         throw UsageError("--editors needs the name of a file.");
       }
       o.editorsFile = value;
     }},
    {OptionGroup::kWhatToWrite, "color", '\0', "WHEN",
     "auto, always or never: warnings in red (default auto,\n"
     "which is off when NO_COLOR is set or the output is no\n"
     "terminal)",
     [](ScanOptions& o, const std::string& value) { o.colour = Colour(value); },
     "auto always never"},

    {OptionGroup::kOther, "jobs", 'j', "N",
     "files scanned at once (default: the number of\n"
     "processors)",
     [](ScanOptions& o, const std::string& value) { o.jobs = Jobs(value); }},
    {OptionGroup::kOther, "help", 'h', nullptr, "this text",
     [](ScanOptions& o, const std::string&) { o.help = true; }},
    {OptionGroup::kOther, "version", 'V', nullptr,
     "the program's name and version, then its author",
     [](ScanOptions& o, const std::string&) { o.version = true; }},
};

// getopt's code for an option without a letter: past every byte, so that it
// can be told from a letter.
constexpr int kFirstLongOnlyCode = 256;

// Where --help starts each description; a longer tag stands on a line of its
// own above it.
constexpr std::size_t kDescriptionColumn = 21;

// The last group leaves the switch by break and shares the return below it, so the function
// returns a heading on every path. There is no default case, which lets compilers that check
// switches over enums point out a group added later.
const char* Heading(OptionGroup group) {
  switch (group) {
    case OptionGroup::kWhatToScan:
      return kWhatToScanHeading;
    case OptionGroup::kWhatToWrite:
      return kWhatToWriteHeading;
    case OptionGroup::kOther:
      break;
  }
  return kOtherHeading;
}

// The option as --help names it, such as "-j, --jobs N".
std::string Tag(const OptionSpec& spec) {
  std::string tag;
  if (spec.shortName != '\0') {
    tag += std::string("-") + spec.shortName;
  }
  if (spec.longName != nullptr) {
    // The comma is written only when a letter came first: "-h, --help", but "--json" for an option
    // without a letter.
    tag += (tag.empty() ? "--" : ", --") + std::string(spec.longName);
  }
  if (spec.argument != nullptr) {
    tag += std::string(" ") + spec.argument;
  }
  return tag;
}

// Lays out one entry with the description at kDescriptionColumn, either beside the tag or on the
// lines below it.
std::string HelpEntry(const OptionSpec& spec) {
  const std::string indent(kDescriptionColumn, ' ');
  std::string entry = "  " + Tag(spec);
  // Two blanks must remain between tag and description. "  --files-from FILE" has 19 characters,
  // and 19 + 2 is just 21, so its description stays on the same line. "  --report-unreadable
  // REASON" has 28 and gets a line of its own.
  if (entry.size() + 2 > kDescriptionColumn) {
    entry += "\n" + indent;
  } else {
    entry.resize(kDescriptionColumn, ' ');
  }
  // The indent goes in after each line feed inside the help text, so the table's lines need none.
  // A help text that ended in a line feed would leave a line of blanks, as the closing line feed
  // is added below.
  for (const char* c = spec.help; *c != '\0'; ++c) {
    entry += *c;
    if (*c == '\n') {
      entry += indent;
    }
  }
  return entry + "\n";
}

// getopt's tables made from kOptions: the long options, and the letters.
struct GetoptTables {
  std::vector<option> longOptions;
  // The leading '-' hands out each path in its place as code 1, whatever
  // POSIXLY_CORRECT says, so options may stand anywhere before "--"; the
  // colon asks for ':' on a missing value and '?' on an unknown option.
  std::string shortOptions = "-:";
};

// Gives the number by which getopt reports an option, the same for its letter and its long name,
// so one lookup serves both. -j and --jobs give the letter's own byte; --files-from, at index 0
// and without a letter, gives 256, and --ext at index 4 gives 260. Tables and SpecOfCode must both
// use this function, or codes would lead to the wrong entry.
int Code(const OptionSpec& spec, std::size_t index) {
  return spec.shortName != '\0' ? static_cast<unsigned char>(spec.shortName)
                                : kFirstLongOnlyCode + static_cast<int>(index);
}

// Built at the first call and kept for the life of the program, so the pointers that ParseOptions
// passes to getopt_long stay valid.
const GetoptTables& Tables() {
  static const GetoptTables tables = [] {
    GetoptTables made;
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
      const OptionSpec& spec = kOptions[i];
      const int hasArgument = spec.argument != nullptr ? required_argument : no_argument;
      if (spec.longName != nullptr) {
        // The null flag pointer makes getopt_long return the code itself instead of storing it in
        // a variable and returning 0.
        made.longOptions.push_back({spec.longName, hasArgument, nullptr, Code(spec, i)});
      }
      if (spec.shortName != '\0') {
        made.shortOptions += spec.shortName;
        if (spec.argument != nullptr) {
          // A colon after a letter tells getopt that it takes a value. With the present table the
          // string becomes "-:zZ0Llj:hV".
          made.shortOptions += ':';
        }
      }
    }
    // getopt_long is given no count; it stops at an entry of zeros, so this one must stay last.
    made.longOptions.push_back({nullptr, 0, nullptr, 0});
    return made;
  }();
  return tables;
}

// The inverse of Code, found by going through the table. It returns nullptr for a code that
// belongs to no entry, and the first entry if two had the same letter, so letters must be unique.
const OptionSpec* SpecOfCode(int code) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    if (Code(kOptions[i], i) == code) {
      return &kOptions[i];
    }
  }
  return nullptr;
}

// The value is fixed by getopt for a string that begins with '-'. It cannot be mistaken for an
// option, since the codes of the table are printable letters or digits, or 256 and up.
constexpr int kPath = 1;

// The option as written, for a complaint about it.
std::string Written(char* const* argv, int index) {
  // getopt has already moved optind past the argument it complains about, so that argument is the
  // one before it. For a closing "--ext" without a value, optind equals argc and the last argument
  // is returned.
  return index > 0 ? argv[index - 1] : "";
}

}  // namespace

// Copies the table at the first call and hands out the same vector afterwards. The entries point
// to string literals, so the copy is as good as the array.
const std::vector<OptionSpec>& ScannerOptions() {
  static const std::vector<OptionSpec> options(std::begin(kOptions), std::end(kOptions));
  return options;
}

std::string HelpText() {
  std::string text = kHelpIntroText;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    // A heading is written wherever the group differs from that of the entry before, so the
    // entries of a group must stand together in kOptions or its heading would appear twice. The
    // test for i == 0 comes first and keeps kOptions[i - 1] inside the array.
    if (i == 0 || kOptions[i].group != kOptions[i - 1].group) {
      text += std::string(i == 0 ? "" : "\n") + Heading(kOptions[i].group) + "\n";
    }
    text += HelpEntry(kOptions[i]);
  }
  return text + "\n" + kHelpClosingText;
}

ScanOptions ParseOptions(const std::vector<std::string>& arguments) {
  // getopt_long reorders its array, so it is given copies; the values it
  // hands out are taken byte for byte.
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  // getopt starts reading at argv[1], so a program name has to fill the first place or the first
  // real argument would be skipped.
  copies.push_back(kProgramName);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once `copies` is complete. Adding a string later could move the
  // others and leave the pointers dangling, as short strings may keep their bytes inside the
  // string object.
  for (std::string& copy : copies) {
    argv.push_back(copy.data());
  }
  // The closing null pointer follows the form of main's argv and is not counted in argc.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ScanOptions options;
  // Keeps getopt from printing messages of its own; each complaint goes to the caller as a
  // UsageError instead.
  opterr = 0;
  optind = 0;  // starts afresh, as each call reads a command line of its own
  for (;;) {
    int longIndex = -1;
    const int code = ::getopt_long(argc, argv.data(), Tables().shortOptions.c_str(),
                                   Tables().longOptions.data(), &longIndex);
    // Reached at the end of the arguments or at "--". Paths before that point do not stop the
    // loop, since they arrive as kPath.
    if (code == -1) {
      break;
    }
    // optarg is null for a switch, and a std::string must not be made from a null pointer. The
    // setters of switches ignore the empty value.
    const std::string value = optarg != nullptr ? optarg : "";
    if (code == kPath) {
      options.paths.push_back(value);
      continue;
    }
    if (code == ':') {
      throw UsageError(Written(argv.data(), optind) + " needs a value.");
    }
    // '?' is getopt's answer to an option it refuses, so it is not looked up. It takes the same
    // way out as a code without an entry.
    const OptionSpec* spec = code == '?' ? nullptr : SpecOfCode(code);
    if (spec == nullptr) {
      throw UsageError("unknown option \"" +
                       (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                    : Written(argv.data(), optind)) +
                       "\".");
    }
    // Setters run in the order of the command line, so for options that store a single value the
    // last one wins: --summary --no-summary ends with kNever.
    spec->set(options, value);
  }
  // Takes what follows "--" as paths, even with a leading dash. For "a.jpg -l -- -b.jpg" the loop
  // has already stored a.jpg, and -b.jpg is added here after it.
  for (int i = optind; i < argc; ++i) {
    options.paths.push_back(argv[static_cast<std::size_t>(i)]);
  }
  // A list file counts as something to scan even though its contents are not known yet. --help and
  // --version need no path.
  if (options.paths.empty() && options.listFiles.empty() && !options.help && !options.version) {
    throw UsageError(kNoPathText);
  }
  // getopt treats a lone "-" as a path, not as an option, so the name of standard input arrives
  // among the paths like any other and can be counted there.
  const auto standardInput = [](const std::vector<std::string>& names) {
    return std::count(names.begin(), names.end(), std::string(kStandardInputName));
  };
  if (standardInput(options.paths) > 1) {
    throw UsageError("standard input can be read once: - stands more than once among the PATHs.");
  }
  if (standardInput(options.paths) > 0 && standardInput(options.listFiles) > 0) {
    throw UsageError(
        "standard input can be read once: - as a PATH does not go with --files-from -.");
  }
  // Tests the flag and not the list, because the default endings are always there and would make
  // --all-files fail on its own.
  if (options.allFiles && options.extensionsGiven) {
    throw UsageError("--all-files takes files whatever their names; it does not go with --ext.");
  }
  // Classes were collected but `names` has changed since, so -l or --files-without-trace came
  // after --files-assessed. Together with the check in that option's setter, this refuses the pair
  // in either order.
  if (!options.assessedClasses.empty() && options.names != NameList::kAssessed) {
    throw UsageError(
        "--files-assessed lists by the assessment; it does not go with -l or "
        "--files-without-trace.");
  }
  // Has to come before the general check of --json against `names` below, which is also true for
  // kAssessed but whose message speaks of other options. The same holds for --list-files and the
  // check that follows.
  if (options.json && options.names == NameList::kAssessed) {
    throw UsageError("--json gives every file; it does not go with --files-assessed.");
  }
  if (options.listOnly && options.names == NameList::kAssessed) {
    throw UsageError("--list-files scans nothing; it does not go with --files-assessed.");
  }
  if (options.json && options.names != NameList::kNone) {
    throw UsageError("--json gives every file; it does not go with -l or --files-without-trace.");
  }
  // Applies only with --json, as `traces` governs the JSON output; --deep with --no-traces alone
  // is accepted.
  if (options.deep && options.json && !options.traces) {
    throw UsageError("--deep looks at the pixels for a trace; it does not go with --no-traces.");
  }
  // kAssessed is left out of the test on purpose of the rule: --deep may be combined with
  // --files-assessed, but not with the two lists that go by the trace alone.
  if (options.deep &&
      (options.names == NameList::kWithTrace || options.names == NameList::kWithoutTrace)) {
    throw UsageError(
        "--deep looks at the pixels for a trace; it does not go with -l or "
        "--files-without-trace.");
  }
  if (options.listOnly && !options.unreadableReason.empty()) {
    throw UsageError("--list-files scans nothing; it does not go with --report-unreadable.");
  }
  // By now kAssessed has been refused with a message of its own, so only --json and the two lists
  // by trace can lead here.
  if (options.listOnly && (options.json || options.names != NameList::kNone)) {
    throw UsageError(
        "--list-files scans nothing; it does not go with --json, -l or --files-without-trace.");
  }
  return options;
}

}  // namespace scan

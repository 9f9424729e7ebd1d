/*
 * Turns the report program's arguments into ReportOptions and lays out its help text, both driven
 * by one table of options. ParseReportOptions looks up each option and lets the row's own function
 * set the field; anything it cannot accept ends in a ReportUsageError. Rules between options are
 * checked after the whole line is read, so the order of options and paths does not matter to them.
 */
#include "report/ReportOptions.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace report {
namespace {

struct OptionRow {
  const char* shortName;  // "" when none
  const char* longName;
  const char* argument;  // "" for a switch
  const char* help;
  // Gets the option's value, or an empty string for a switch.
  std::function<void(ReportOptions&, const std::string&)> apply;
};

unsigned ParseJobs(const std::string& text) {
  char* end = nullptr;
  // strtoul reports overflow through errno but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The sign needs its own test because strtoul accepts "-1" and wraps it round. The test of `end`
  // refuses trailing text such as "4x".
  if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value == 0 || value > 1024) {
    throw ReportUsageError("-j wants a number of threads from 1 to 1024, not \"" + text + "\".");
  }
  return static_cast<unsigned>(value);
}

// Each option once: its names, what it takes, its help, what it sets. The
// parser, --help and the manual page's test all read this table.
const std::vector<OptionRow>& Table() {
  // Built on the first call and kept, so the parser can hold a pointer to a row after its search
  // loop has ended.
  static const std::vector<OptionRow> rows = {
      {"-o", "--output", "FILE",
       "write the page to FILE (- for standard output, the default); it appears only once whole",
       [](ReportOptions& o, const std::string& v) { o.output = v; }},
      {"", "--input", "FILE",
       "read the scanner's JSON lines from FILE instead of standard input (no PATH then)",
       [](ReportOptions& o, const std::string& v) { o.input = v; }},
      {"", "--title", "TEXT", "the page's title (default \"Tessaroll report\")",
       [](ReportOptions& o, const std::string& v) { o.title = v; }},
      {"", "--deep", "", "with PATHs: the scan compares each EXIF thumbnail with its image",
       [](ReportOptions& o, const std::string&) { o.deep = true; }},
      {"", "--no-thumbnails", "", "make no thumbnails: no file is read again after its scan",
       [](ReportOptions& o, const std::string&) { o.thumbnails = false; }},
      {"", "--no-exif-thumbnails", "",
       "decode every image for its thumbnail, never taking the file's own EXIF thumbnail",
       [](ReportOptions& o, const std::string&) { o.exifThumbnails = false; }},
      {"-j", "--jobs", "N", "threads for the scan and the thumbnails (default: one per processor)",
       [](ReportOptions& o, const std::string& v) { o.jobs = ParseJobs(v); }},
      {"-h", "--help", "", "this text",
       [](ReportOptions& o, const std::string&) { o.help = true; }},
      {"-V", "--version", "", "the program's name and version, then its title and author",
       [](ReportOptions& o, const std::string&) { o.version = true; }},
  };
  return rows;
}

}  // namespace

ReportOptions ParseReportOptions(const std::vector<std::string>& arguments) {
  ReportOptions options;
  bool onlyPaths = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as paths, and so does everything after "--", even
    // when it looks like an option.
    if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyPaths = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool hasValue = false;
    const std::size_t equals = argument.find('=');
    // Only long options split, and at the first "=": "--title=a=b" gives the value "a=b". A short
    // option must match whole, so "-o=x" and "-j4" are unknown.
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : Table()) {
      if (name == candidate.longName ||
          (candidate.shortName[0] != '\0' && name == candidate.shortName)) {
        row = &candidate;
      }
    }
    if (row == nullptr) {
      throw ReportUsageError("unknown option \"" + argument + "\".");
    }
    if (row->argument[0] == '\0') {
      // Tested by the "=" and not by the text after it, so "--deep=" is refused too.
      if (hasValue) {
        throw ReportUsageError(std::string(row->longName) + " takes no value.");
      }
    } else if (!hasValue) {
      if (i + 1 >= arguments.size()) {
        throw ReportUsageError(name + " wants " + row->argument + ".");
      }
      // The next argument is taken whatever it looks like, which is what makes "-o -" work;
      // "--title --deep" thus sets the title to "--deep". Moving `i` on keeps the value from being
      // parsed again as a path or an option.
      value = arguments[++i];
    }
    // Runs for each occurrence, and the rows simply assign, so the last of several "--title"
    // options wins.
    row->apply(options, value);
  }
  if (!options.input.empty() && !options.paths.empty()) {
    throw ReportUsageError("either PATHs to scan or --input, not both.");
  }
  if (options.deep && options.paths.empty()) {
    throw ReportUsageError(
        "--deep is for the scan of PATHs; for JSON lines ask the scanner for it.");
  }
  return options;
}

std::string ReportHelpText() {
  std::string text =
      "Usage: tessaroll-report [OPTIONS] PATH...\n"
      "       tessaroll-scan --json PATH... | tessaroll-report [OPTIONS]\n"
      "Makes one self-contained HTML page of a scan: a thumbnail of each file with\n"
      "its name, score and class, filters by class and by trace kind, a search by\n"
      "name, sorting, the counts of each class, and each file's traces, reasons and\n"
      "segments. With PATHs it scans them as tessaroll-scan --json does; without,\n"
      "it reads the scanner's JSON lines. The page fetches nothing and runs only\n"
      "its own code.\n"
      "\n"
      "Options:\n";
  for (const OptionRow& row : Table()) {
    std::string names = "  ";
    names += row.shortName[0] != '\0' ? std::string(row.shortName) + ", " : std::string();
    names += row.longName;
    if (row.argument[0] != '\0') {
      names += std::string(" ") + row.argument;
    }
    text += names;
    // The help's words wrap at 78 columns, in a column of their own.
    constexpr std::size_t kColumn = 24;
    std::string words = row.help;
    std::size_t at = names.size();
    // At least two spaces must separate the names from the help. "  --no-exif-thumbnails" has 22
    // characters and just fits, as 22 + 2 is 24; longer names stand alone, and their help starts
    // on the next line.
    if (at + 2 > kColumn) {
      text += "\n";
      at = 0;
    }
    text += std::string(kColumn - at, ' ');
    std::size_t width = kColumn;
    std::size_t start = 0;
    while (start < words.size()) {
      std::size_t end = words.find(' ', start);
      if (end == std::string::npos) {
        end = words.size();
      }
      const std::string word = words.substr(start, end - start);
      // The second test places the first word of a line however long it is; without it, an
      // overlong word would leave an empty line before it.
      if (width + word.size() > 78 && width > kColumn) {
        text += "\n" + std::string(kColumn, ' ');
        width = kColumn;
      }
      if (width > kColumn) {
        text += ' ';
        ++width;
      }
      text += word;
      width += word.size();
      // Steps over the space; after the last word it lies past the end, which ends the loop.
      start = end + 1;
    }
    text += "\n";
  }
  text +=
      "\n"
      "Exit status: 0 when the page was written with every file; 2 when it could\n"
      "not be written, the command line was wrong, or input lines were not the\n"
      "scanner's (the page is written without them).\n";
  return text;
}

}  // namespace report

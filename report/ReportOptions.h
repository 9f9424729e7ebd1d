#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace report {

struct ReportOptions {
  std::vector<std::string> paths;  // to scan; none: JSON lines from `input`
  std::string input;               // a file of JSON lines, "-" or "" for standard input
  std::string output;              // "" or "-" for standard output
  std::string title = "Tessaroll report";
  unsigned jobs = 0;  // 0 for one per processor
  bool deep = false;
  bool thumbnails = true;
  bool exifThumbnails = true;
  bool help = false;
  bool version = false;
};

class ReportUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws ReportUsageError.
ReportOptions ParseReportOptions(const std::vector<std::string>& arguments);

// --help: made from the same table as the parser.
std::string ReportHelpText();

}  // namespace report

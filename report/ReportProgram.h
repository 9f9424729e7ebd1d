#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

struct ReportEnvironment {
  std::string programPath;
  std::istream* input = nullptr;  // standard input
  bool inputIsTerminal = false;
  unsigned processors = 1;
};

// The whole of tessaroll-report: reads the arguments after the program's
// name, writes the page to `out` or the file of -o, every complaint to `err`,
// and gives the exit status (0 when the page holds every file, else 2).
int RunReport(const std::vector<std::string>& arguments, const ReportEnvironment& environment,
              std::ostream& out, std::ostream& err);

}  // namespace report

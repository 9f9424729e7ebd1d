#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace scan {

// What the scanner needs to know of the process it runs in.
struct ScanEnvironment {
  std::string programPath;
  bool outputIsTerminal = false;
  bool errorIsTerminal = false;
  unsigned errorColumns = 0;      // the width of standard error's terminal, 0 when unknown
  std::istream* input = nullptr;  // standard input, for --files-from -
  bool noColour = false;          // NO_COLOR is set to something
  unsigned processors = 1;
};

// The whole scanner: reads the arguments that follow the program's name,
// writes the report to `out` and every complaint, the summary and the
// progress to `err`, and gives the exit status: 2 when a file could not be
// read or was not a JPEG (or the command line was wrong, or a list of paths
// could not be read), else 1 when a file holds the trace, else 0.
int RunScanner(const std::vector<std::string>& arguments, const ScanEnvironment& environment,
               std::ostream& out, std::ostream& err);

}  // namespace scan

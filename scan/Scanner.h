#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// What the scanner needs to know of the process it runs in.
struct ScanEnvironment {
  std::string currentFolder;
  std::string programPath;
  bool outputIsTerminal = false;
  bool noColour = false;  // NO_COLOR is set to something
  unsigned processors = 1;
};

// The whole scanner: reads the arguments that follow the program's name,
// writes the report to `out` and every complaint to `err`, and gives the exit
// status: 2 when a file could not be read or was not a JPEG (or the command
// line was wrong), else 1 when a file holds the trace, else 0.
int RunScanner(const std::vector<std::string>& arguments, const ScanEnvironment& environment,
               std::ostream& out, std::ostream& err);

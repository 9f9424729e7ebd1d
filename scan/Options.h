#pragma once

#include <stdexcept>
#include <string>
#include <vector>

enum class ColourMode { kAuto, kAlways, kNever };

struct ScanOptions {
  std::vector<std::string> paths;
  bool json = false;
  std::string language = "EN";
  std::string captionsFile;  // "" for the usual places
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

// Reads the arguments that follow the program's name. Options may stand
// anywhere before "--"; what follows it is all paths. Throws UsageError.
ScanOptions ParseOptions(const std::vector<std::string>& arguments);

// Writes the shells' completions of tessaroll-scan at build time, from the
// same table of options that makes its --help: the bash script to the first
// path given, the zsh script to the second.

#include <fstream>
#include <iostream>
#include <string>

#include "scan/Completion.h"
#include "scan/Options.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::cerr << "tessaroll-completions: cannot write \"" << path << "\".\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "Usage: tessaroll-completions BASH-FILE ZSH-FILE\n";
    return 2;
  }
  const bool written = WriteFile(argv[1], scan::BashCompletion(scan::ScannerOptions())) &&
                       WriteFile(argv[2], scan::ZshCompletion(scan::ScannerOptions()));
  return written ? 0 : 2;
}

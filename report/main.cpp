#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/File.h"
#include "os/Memory.h"
#include "os/Terminal.h"
#include "report/ReportProgram.h"

int main(int argc, char* argv[]) {
  os::HoldClosedStandardDescriptors();
  // The threads that make thumbnails need little stack; the default (often
  // 8 MiB each) is more than the C library keeps for reuse.
  os::SetThreadStackSize(1024 * 1024);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  report::ReportEnvironment environment;
  std::error_code error;
  environment.programPath = std::filesystem::read_symlink("/proc/self/exe", error).native();
  environment.input = &std::cin;
  environment.inputIsTerminal = os::IsTerminal(STDIN_FILENO);
  environment.processors = std::thread::hardware_concurrency();
  return report::RunReport(arguments, environment, std::cout, std::cerr);
}

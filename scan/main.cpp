#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/File.h"
#include "os/Memory.h"
#include "os/Terminal.h"
#include "scan/Scanner.h"

namespace {

// Enough for the deepest call chain of a scan, with room to spare; fifteen
// of them fit the C library's cache of stacks.
constexpr std::size_t kThreadStackBytes = 1024 * 1024;

std::string ProgramPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).native();
}

int Run(int argc, char* argv[]) {
  os::KeepFreedHeapMemory();
  // The scanning threads need little stack, and stacks of the default size
  // (often 8 MiB) are too many for the C library to keep for reuse: each
  // thread's end then unmapped its stack, which stops every other thread.
  os::SetThreadStackSize(kThreadStackBytes);
  std::ios::sync_with_stdio(false);
  // Reading a list from standard input must not flush the results: they are
  // written by the scanning threads.
  std::cin.tie(nullptr);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  ScanEnvironment environment;
  environment.programPath = ProgramPath();
  environment.outputIsTerminal = os::IsTerminal(STDOUT_FILENO);
  environment.errorIsTerminal = os::IsTerminal(STDERR_FILENO);
  environment.errorColumns = os::TerminalColumns(STDERR_FILENO);
  environment.input = &std::cin;
  const char* noColour = std::getenv("NO_COLOR");
  environment.noColour = noColour != nullptr && noColour[0] != '\0';
  environment.processors = std::thread::hardware_concurrency();
  return RunScanner(arguments, environment, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char* argv[]) {
  os::HoldClosedStandardDescriptors();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before the scan or after it, where the scanner's own answer to a lack
    // of memory does not reach; written as it stands, since making a text
    // may need memory too.
    static const char kMessage[] = "tessaroll-scan: not enough memory to go on.\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    static_cast<void>(ignored);
    return 2;
  }
}

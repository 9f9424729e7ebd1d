#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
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

// Memory can run out before main, while the program's tables are made, or
// where there is not even the memory to throw an exception for it; the C++
// runtime then ends the process with an abort. That is told as the scanner
// tells any lack of memory. Whatever else ends it so is a fault, and aborts
// as before, with its core: a megabyte can still be had then.
[[noreturn]] void OnTerminate() {
  bool outOfMemory = false;
  if (const std::exception_ptr exception = std::current_exception()) {
    try {
      std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  } else {
    void* const probe = std::malloc(1024 * 1024);
    outOfMemory = probe == nullptr;
    std::free(probe);
  }
  if (outOfMemory) {
    static const char kMessage[] = "tessaroll-scan: not enough memory to go on.\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    static_cast<void>(ignored);
    ::_exit(2);
  }
  std::abort();
}

// Installed before every other table of the program is made.
struct TerminateHandler {
  TerminateHandler() { std::set_terminate(OnTerminate); }
};
__attribute__((init_priority(101))) const TerminateHandler kTerminateHandler;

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
  scan::ScanEnvironment environment;
  environment.programPath = ProgramPath();
  environment.outputIsTerminal = os::IsTerminal(STDOUT_FILENO);
  environment.errorIsTerminal = os::IsTerminal(STDERR_FILENO);
  environment.errorColumns = os::TerminalColumns(STDERR_FILENO);
  environment.input = &std::cin;
  const char* noColour = std::getenv("NO_COLOR");
  environment.noColour = noColour != nullptr && noColour[0] != '\0';
  environment.processors = std::thread::hardware_concurrency();
  return scan::RunScanner(arguments, environment, std::cout, std::cerr);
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

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "os/Directory.h"
#include "os/Terminal.h"
#include "scan/Scanner.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  ScanEnvironment environment;
  environment.currentFolder = os::CurrentDirectory();
  environment.programPath = os::ExecutablePath();
  environment.outputIsTerminal = os::IsTerminal(STDOUT_FILENO);
  const char* noColour = std::getenv("NO_COLOR");
  environment.noColour = noColour != nullptr && noColour[0] != '\0';
  environment.processors = std::thread::hardware_concurrency();
  return RunScanner(arguments, environment, std::cout, std::cerr);
}

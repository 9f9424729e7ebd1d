#pragma once

// Runs whole programs for the benchmarks: their output goes to /dev/null, and
// what they cost is read back from the kernel.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace bench {

namespace detail {

inline std::string& RuntimeFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveRuntimeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(RuntimeFolder(), ignored);
}

}  // namespace detail

// Qt wants a runtime folder of the user's own (XDG_RUNTIME_DIR); where the
// environment names none, every process that starts Qt warns and falls back
// to one path in /tmp that any user may have made first. Where none is set,
// this program and the children it starts share a private one, made with
// mode 0700 and removed when the program exits. False, with a message, when
// none could be made.
inline bool UsePrivateRuntimeFolder() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && *given != '\0') {
    return true;
  }
  const char* temporary = std::getenv("TMPDIR");
  std::string folder =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/tessaroll-bench-runtime-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror(("cannot make a runtime folder like " + folder).c_str());
    return false;
  }
  detail::RuntimeFolder() = folder;
  std::atexit(detail::RemoveRuntimeFolder);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return true;
}

using Command = std::vector<std::string>;

struct ChildRun {
  double seconds = 0;
  // The largest resident set of any of the children. Note: the kernel counts
  // in the resident set of the process that started it, so start children
  // only from a lean process.
  long peakKilobytes = 0;
  // The worst exit status; -1 for one that did not exit.
  int status = 0;
  std::string output;  // only when asked for
};

struct RunOptions {
  bool quiet = true;        // standard error to /dev/null too
  bool keepOutput = false;  // only for a run of one command
};

// Runs the commands at once and waits for all of them: the time is that of
// the slowest.
inline ChildRun RunTogether(const std::vector<Command>& commands, RunOptions options = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (options.keepOutput && commands.size() == 1 && ::pipe(pipeEnds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  ChildRun run;
  std::vector<pid_t> children;
  const auto start = std::chrono::steady_clock::now();
  for (const Command& command : commands) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      std::perror(argv[0]);
      std::exit(3);
    }
    children.push_back(child);
  }
  if (pipeEnds[0] >= 0) {
    ::close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
  }
  for (const pid_t child : children) {
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peakKilobytes = std::max(run.peakKilobytes, usage.ru_maxrss);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.status = code < 0 || run.status < 0 ? -1 : std::max(run.status, code);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

inline ChildRun RunChild(const Command& command, RunOptions options = {}) {
  return RunTogether({command}, options);
}

}  // namespace bench

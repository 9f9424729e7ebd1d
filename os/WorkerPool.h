#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace os {

// Child processes that answer requests, each on a socket of its own. Threads
// of one process share one address space, so mapping files on many threads
// at once makes them wait on each other in the kernel; processes do not.
// A child that dies, say killed by a signal, is started afresh for the next
// request. Each worker must be asked from one thread at a time.
class WorkerPool {
 public:
  // Turns one request into its answer, in the child. It must not throw.
  using Serve = std::function<std::string(const std::string& request)>;

  WorkerPool(std::size_t workers, Serve serve);
  // Ends the children and waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t Size() const { return workers_.size(); }

  // Sends the request to worker `index` and waits for its answer; nothing
  // when the worker died before it answered. Throws std::runtime_error when
  // no child process can be started.
  std::optional<std::string> Ask(std::size_t index, const std::string& request);

 private:
  struct Worker {
    pid_t pid = -1;
    int socket = -1;
  };

  void Start(std::size_t index);
  void Stop(Worker& worker);
  [[noreturn]] void ServeInChild(int socket);

  Serve serve_;
  // Held while a worker starts or stops: a child closes the sockets of all
  // the others, which must not change meanwhile.
  std::mutex lifecycle_;
  std::vector<Worker> workers_;
};

}  // namespace os

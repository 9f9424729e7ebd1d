/*
 * Keeps a fixed set of forked children, each joined to the parent by a socket pair, and exchanges
 * length-prefixed messages with them. Ask sends a request and blocks for the answer, while the
 * child loops in ServeInChild: receive, call the handler, send. A failed exchange makes Ask stop
 * that worker, and the next Ask for the same index forks a new one. The lifecycle mutex covers
 * starts and stops but not the exchange itself, so different workers can be busy at once.
 */
#include "os/WorkerPool.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace os {

namespace {

// Every message goes as its length in eight bytes, low byte first, then
// its bytes.
constexpr std::size_t kLengthSize = 8;

bool SendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a dead peer is a failed send, not a SIGPIPE.
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    // A stream socket may take only part of the data, so the next round goes on from the first
    // byte not yet sent.
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int socket, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(socket, data, size, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // recv gives 0 when the peer has closed its end, so a message cut off in the middle fails just
    // as an error does. A size of 0 never gets here, which lets empty messages through.
    if (got <= 0) {
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SendMessage(int socket, const std::string& message) {
  char length[kLengthSize];
  std::uint64_t size = message.size();
  // A size of 300 (0x012C) goes out as 2C 01 and six zero bytes; ReceiveMessage rebuilds it from
  // the last byte down.
  for (char& byte : length) {
    byte = static_cast<char>(size & 0xFF);
    size >>= 8;
  }
  return SendAll(socket, length, kLengthSize) && SendAll(socket, message.data(), message.size());
}

std::optional<std::string> ReceiveMessage(int socket) {
  unsigned char length[kLengthSize];
  if (!ReceiveAll(socket, reinterpret_cast<char*>(length), kLengthSize)) {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  for (std::size_t i = kLengthSize; i > 0; --i) {
    size = size << 8 | length[i - 1];
  }
  std::string message(static_cast<std::size_t>(size), '\0');
  if (!ReceiveAll(socket, message.data(), message.size())) {
    return std::nullopt;
  }
  return message;
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers, Serve serve)
    : serve_(std::move(serve)), workers_(workers == 0 ? 1 : workers) {
  const std::lock_guard<std::mutex> lock(lifecycle_);
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    Start(i);
  }
}

WorkerPool::~WorkerPool() {
  const std::lock_guard<std::mutex> lock(lifecycle_);
  for (Worker& worker : workers_) {
    Stop(worker);
  }
}

void WorkerPool::Start(std::size_t index) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw std::runtime_error(std::string("Cannot start a worker: ") + std::strerror(errno) + ".");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Kept before the closes, which may overwrite errno.
    const int error = errno;
    ::close(sockets[0]);
    ::close(sockets[1]);
    throw std::runtime_error(std::string("Cannot start a worker: ") + std::strerror(error) + ".");
  }
  if (pid == 0) {
    ::close(sockets[0]);
    // The other workers' sockets stay with the parent, so that each worker
    // sees the end of its requests as soon as the parent closes its socket.
    for (const Worker& other : workers_) {
      if (other.socket >= 0) {
        ::close(other.socket);
      }
    }
    ServeInChild(sockets[1]);
  }
  ::close(sockets[1]);
  workers_[index] = Worker{pid, sockets[0]};
}

void WorkerPool::ServeInChild(int socket) {
  // Nothing of the parent's is cleaned up here: _exit leaves its buffers and
  // objects alone.
  for (;;) {
    const std::optional<std::string> request = ReceiveMessage(socket);
    if (!request) {
      ::_exit(0);
    }
    std::string answer;
    try {
      answer = serve_(*request);
    } catch (...) {
      ::_exit(1);
    }
    if (!SendMessage(socket, answer)) {
      ::_exit(0);
    }
  }
}

// The socket must close before the wait: that ends the child's receive and lets it exit, while an
// idle child with an open socket would keep waitpid waiting forever. The fields set to -1 make a
// second call do nothing and tell Ask to start the worker again.
void WorkerPool::Stop(Worker& worker) {
  if (worker.socket >= 0) {
    ::close(worker.socket);
    worker.socket = -1;
  }
  if (worker.pid > 0) {
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
  }
}

std::optional<std::string> WorkerPool::Ask(std::size_t index, const std::string& request) {
  int socket = -1;
  {
    const std::lock_guard<std::mutex> lock(lifecycle_);
    // An index out of range throws std::out_of_range here, before anything is sent.
    if (workers_.at(index).pid < 0) {
      Start(index);
    }
    socket = workers_[index].socket;
  }
  std::optional<std::string> answer;
  if (SendMessage(socket, request)) {
    answer = ReceiveMessage(socket);
  }
  if (!answer) {
    const std::lock_guard<std::mutex> lock(lifecycle_);
    Stop(workers_[index]);
  }
  return answer;
}

}  // namespace os

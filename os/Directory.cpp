/*
 * Wraps getcwd, chdir and the /proc/self/exe link; the two path readers start with PATH_MAX bytes
 * and double the buffer until the result fits.
 */
#include "os/Directory.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace os {

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

bool SetCurrentDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return std::string();
    }
    // readlink cuts a long target silently, so a result that exactly fills the buffer may be
    // incomplete and is read again with a larger one.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace os

#include "os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace os {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " \"" + path + "\": " + std::strerror(error) + ".");
}

}  // namespace

InputFile::InputFile(const std::string& path, bool listedAsRegular) : path_(path) {
  // The type is looked at before opening, so that a FIFO, a terminal or a
  // device behind the name is never opened at all; and again on the open
  // descriptor, since the name may have been swapped in between. Non-blocking
  // and without taking a terminal, so that such a swap cannot hang or steer
  // the process either.
  struct stat info {};
  if (!listedAsRegular && ::stat(path.c_str(), &info) != 0) {
    Fail("Cannot open", path, errno);
  }
  if (!listedAsRegular && !S_ISREG(info.st_mode)) {
    throw std::runtime_error("Cannot open \"" + path + "\": it is not a regular file.");
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    Fail("Cannot open", path, errno);
  }
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    Fail("Cannot open", path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw std::runtime_error("Cannot open \"" + path + "\": it is not a regular file.");
  }
  // O_NONBLOCK stays: it changes nothing for the reads of a regular file.
  size_ = static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t InputFile::CurrentSize() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : size_;
}

void InputFile::AdviseRandomReads() {
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

void InputFile::AdviseSequentialReads() {
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

// Reads until `count` bytes have arrived or the file ends; `readSome(done)`
// makes one system call for the bytes from `done` on.
template <typename ReadSome>
std::size_t ReadFully(const std::string& path, std::size_t count, ReadSome readSome) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = readSome(done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("Cannot read", path, errno);
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

std::size_t InputFile::Read(std::uint8_t* buffer, std::size_t count) {
  return ReadFully(path_, count,
                   [&](std::size_t done) { return ::read(fd_, buffer + done, count - done); });
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  return ReadFully(path_, count, [&](std::size_t done) {
    return ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

void InputFile::ReadWhole(std::uint8_t* buffer) {
  const auto size = static_cast<std::size_t>(size_);
  const std::size_t got = ReadAt(0, buffer, size);
  if (got != size) {
    throw std::runtime_error("Cannot read \"" + path_ + "\": only " + std::to_string(got) +
                             " of its " + std::to_string(size_) + " bytes could be read.");
  }
}

void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
      }
    }
  }
}

}  // namespace os

#include "os/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace os {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(error) + ".");
}

// Closes the descriptor on every way out of the constructor; the mapping
// outlives it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

MappedFile::MappedFile(const std::string& path, std::uint64_t readLimit) {
  // Non-blocking, so that opening a FIFO cannot hang before the type check.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) {
    Fail(path, errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    Fail(path, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error("Cannot read \"" + path + "\": it is not a regular file.");
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  if (size_ == 0) {
    return;
  }
  if (size_ > std::numeric_limits<std::size_t>::max()) {
    Fail(path, EFBIG);
  }
  if (size_ <= readLimit) {
    ReadWhole(path, file.Get());
    return;
  }
  void* mapping =
      ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, file.Get(), 0);
  if (mapping == MAP_FAILED) {
    Fail(path, errno);
  }
  data_ = static_cast<const std::uint8_t*>(mapping);
  mapped_ = true;
}

void MappedFile::ReadWhole(const std::string& path, int fd) {
  const auto size = static_cast<std::size_t>(size_);
  // Not zero-filled first: every byte is read over before it is looked at.
  copy_.reset(new std::uint8_t[size]);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, copy_.get() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      Fail(path, errno);
    }
    if (got == 0) {
      break;  // the file shrank: what is there is what it holds now
    }
    done += static_cast<std::size_t>(got);
  }
  size_ = done;
  data_ = copy_.get();
}

MappedFile::~MappedFile() {
  if (mapped_) {
    ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
  }
}

}  // namespace os

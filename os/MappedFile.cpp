#include "os/MappedFile.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "os/File.h"

namespace os {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(error) + ".");
}

}  // namespace

MappedFile::MappedFile(const std::string& path, std::uint64_t readLimit) {
  InputFile file(path);
  size_ = file.Size();
  if (size_ == 0) {
    return;
  }
  if (size_ > std::numeric_limits<std::size_t>::max()) {
    Fail(path, EFBIG);
  }
  const auto size = static_cast<std::size_t>(size_);
  if (size_ <= readLimit) {
    // Not zero-filled first: every byte is read over before it is looked at.
    copy_.reset(new std::uint8_t[size]);
    file.ReadWhole(copy_.get());
    data_ = copy_.get();
    return;
  }
  // The mapping outlives the descriptor, which the file closes.
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
  if (mapping == MAP_FAILED) {
    Fail(path, errno);
  }
  data_ = static_cast<const std::uint8_t*>(mapping);
  mapped_ = true;
}

MappedFile::~MappedFile() {
  if (mapped_) {
    ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
  }
}

}  // namespace os

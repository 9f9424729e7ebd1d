#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// A regular file mapped read-only into memory, unmapped when the object goes.
// Only the pages that are touched are ever read from the disk. Opening refuses
// what is not a regular file, since a FIFO or a device could block forever or
// never end. Failures throw std::runtime_error with a sentence that names the
// file.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Null for an empty file.
  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace os

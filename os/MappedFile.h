#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace os {

// The bytes of a regular file, mapped read-only into memory and unmapped when
// the object goes, so that only the pages that are touched are ever read from
// the disk. Opening refuses what is not a regular file, since a FIFO or a
// device could block forever or never end. Failures throw std::runtime_error
// with a sentence that names the file.
class MappedFile {
 public:
  // Files of at most `readLimit` bytes are read into memory of the object's
  // own instead: for them, one read costs less than mapping and unmapping.
  explicit MappedFile(const std::string& path, std::uint64_t readLimit = 0);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Null for an empty file.
  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  bool mapped_ = false;
  std::unique_ptr<std::uint8_t[]> copy_;
};

}  // namespace os

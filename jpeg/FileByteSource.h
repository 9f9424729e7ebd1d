#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"
#include "os/File.h"

// A regular file as a byte source, read with pread and never mapped. A small
// file is read whole when it is opened, in one call, since one read of it
// costs less than several; a larger one only where it is asked, with the
// kernel told not to read ahead, so a walk costs the pages it lands on. A file
// that delivers fewer bytes than it held when opened (it shrank, or the disk
// failed) throws std::runtime_error naming it: nothing is read past what is
// there, and nothing dies.
class FileByteSource : public ByteSource {
 public:
  // Files of at most this many bytes are read whole.
  static constexpr std::uint64_t kReadWholeLimit = 128 * 1024;

  // `listedAsRegular` as for os::InputFile.
  explicit FileByteSource(const std::string& path, bool listedAsRegular = false);

  std::uint64_t Size() const override { return file_.Size(); }
  ByteSpan View(std::uint64_t offset, std::size_t length) override;

 private:
  std::string path_;
  os::InputFile file_;
  // The whole file, when it is read whole.
  std::unique_ptr<std::uint8_t[]> whole_;
  // A file read where it is asked keeps its first page once a view stands in
  // it.
  static constexpr std::uint64_t kHeadSize = 4096;
  std::unique_ptr<std::uint8_t[]> head_;
  std::size_t head_size_ = 0;
  // The bytes of the last view elsewhere.
  Bytes bytes_;

  // Reads `count` bytes from `offset` into `buffer`, of which at least
  // `needed` must be there; gives how many were.
  std::size_t Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                   std::size_t needed);
};

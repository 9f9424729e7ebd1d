#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"
#include "os/File.h"

namespace jpeg {

// A buffer that sources lend one after another, so that a scan of many files
// reads each into the same memory instead of taking and giving back a
// buffer per file, which costs the heap more than the read costs the kernel.
// It grows to the largest size asked for and stays so.
class ReadBuffer {
 public:
  // At least `size` bytes, their contents left as they were.
  std::uint8_t* Get(std::size_t size);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// A regular file as a byte source, read with pread and never mapped. A small
// file is read whole when it is opened, in one call, since one read of it
// costs less than several; a larger one only where it is asked, with the
// kernel told not to read ahead, so a walk costs the pages it lands on. Where
// the walk's steps are short, a read costs more than the bytes it brings: the
// source then reads blocks that grow while the steps stay short, and serves
// every view within the last one from it, so that a file costs at most about
// what reading it once costs, however the walk steps through it. A file
// that delivers fewer bytes than it held when opened (it shrank, or the disk
// failed) throws std::runtime_error naming it: nothing is read past what is
// there, and nothing dies.
class FileByteSource : public ByteSource {
 public:
  // Files of at most this many bytes are read whole.
  static constexpr std::uint64_t kReadWholeLimit = 128 * 1024;

  // `listedAsRegular` as for os::InputFile. With a lent `buffer`, the file's
  // bytes are held there rather than in a buffer of the source's own; it
  // must not be lent again while the source is in use.
  explicit FileByteSource(const std::string& path, bool listedAsRegular = false,
                          ReadBuffer* buffer = nullptr);

  std::uint64_t Size() const override { return file_.Size(); }
  ByteSpan View(std::uint64_t offset, std::size_t length) override;

 private:
  os::InputFile file_;
  ReadBuffer* lent_;
  // What holds the whole file or the first page, when no buffer is lent.
  ReadBuffer own_;
  // The whole file, when it is read whole.
  std::uint8_t* whole_ = nullptr;
  // A file read where it is asked keeps its first page once a view stands in
  // it.
  static constexpr std::uint64_t kHeadSize = 4096;
  std::uint8_t* head_ = nullptr;
  std::size_t head_size_ = 0;

  // The last block read, where the steps were short.
  static constexpr std::size_t kFirstBlockSize = 4096;
  static constexpr std::size_t kLargestBlockSize = 256 * 1024;
  // A view that begins this close behind the end of the one before is a
  // short step.
  static constexpr std::uint64_t kShortStep = 512;
  ReadBuffer block_buffer_;
  std::uint8_t* block_ = nullptr;
  std::uint64_t block_offset_ = 0;
  std::size_t block_size_ = 0;
  // What the last block was read for, short steps: it may hold more, when a
  // view asked for more.
  std::size_t block_step_size_ = 0;
  // Where the last view ended, and whether it stood in the block.
  std::uint64_t last_end_ = 0;
  bool last_in_block_ = false;
  // Whether the kernel has been told to read ahead after all.
  bool sequential_ = false;

  // `size` bytes of the lent buffer, or of the source's own.
  std::uint8_t* Buffer(std::size_t size);
  // The view from a block of about `blockSize` bytes read for it, which
  // holds at least its bytes.
  ByteSpan ViewInNewBlock(std::uint64_t offset, std::size_t wanted, std::size_t blockSize);
  // The bytes of the last view elsewhere.
  Bytes bytes_;

  // Reads `count` bytes from `offset` into `buffer`, of which at least
  // `needed` must be there; gives how many were.
  std::size_t Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                   std::size_t needed);
};

}  // namespace jpeg

#include "jpeg/FileByteSource.h"

#include <algorithm>
#include <stdexcept>

namespace jpeg {

std::uint8_t* ReadBuffer::Get(std::size_t size) {
  if (size > size_ || !bytes_) {
    // Left unfilled: whoever asks fills what it uses.
    bytes_.reset(new std::uint8_t[size == 0 ? 1 : size]);
    size_ = size;
  }
  return bytes_.get();
}

FileByteSource::FileByteSource(const std::string& path, bool listedAsRegular, ReadBuffer* buffer)
    : file_(path, listedAsRegular), lent_(buffer) {
  if (file_.Size() <= kReadWholeLimit) {
    // The read fills every byte or throws.
    whole_ = Buffer(static_cast<std::size_t>(file_.Size()));
    file_.ReadWhole(whole_);
  } else {
    file_.AdviseRandomReads();
  }
}

std::uint8_t* FileByteSource::Buffer(std::size_t size) {
  return (lent_ != nullptr ? *lent_ : own_).Get(size);
}

ByteSpan FileByteSource::View(std::uint64_t offset, std::size_t length) {
  if (whole_ != nullptr) {
    return MemoryByteSource(ByteSpan(whole_, static_cast<std::size_t>(file_.Size())))
        .View(offset, length);
  }
  const std::uint64_t size = file_.Size();
  const std::uint64_t remaining = offset < size ? size - offset : 0;
  const std::size_t wanted = length < remaining ? length : static_cast<std::size_t>(remaining);
  if (wanted == 0) {
    return ByteSpan(bytes_.data(), 0);
  }
  const bool shortStep = offset < last_end_ + kShortStep;
  const bool fromBlock = last_in_block_;
  last_end_ = offset + wanted;
  last_in_block_ = false;
  if (block_ != nullptr && offset >= block_offset_ &&
      offset + wanted <= block_offset_ + block_size_) {
    last_in_block_ = true;
    return ByteSpan(block_ + (offset - block_offset_), wanted);
  }
  // The first page is read whole the first time a view stands in it: the
  // kernel reads it whole whatever is asked of it, and both walks take their
  // first steps, most of the header's, there. Elsewhere the steps stand far
  // apart, and only what is asked is read.
  if (offset + wanted <= kHeadSize) {
    if (head_ == nullptr) {
      const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize));
      std::uint8_t* const head = Buffer(headSize);
      head_size_ = Read(0, head, headSize, static_cast<std::size_t>(offset + wanted));
      head_ = head;
    }
    if (offset + wanted <= head_size_) {
      return ByteSpan(head_ + offset, wanted);
    }
  }
  if (shortStep) {
    // The walk went through the last block in short steps: the next one
    // can be larger for as many bytes as it held.
    const std::size_t blockSize =
        fromBlock ? std::min(block_step_size_ * 2, kLargestBlockSize) : kFirstBlockSize;
    if (blockSize == kLargestBlockSize && !sequential_) {
      // Short steps over blocks of this size make a walk through the file
      // from here on: the kernel may as well read ahead of it.
      file_.AdviseSequentialReads();
      sequential_ = true;
    }
    last_in_block_ = true;
    return ViewInNewBlock(offset, wanted, blockSize);
  }
  // A long step: what is asked alone.
  bytes_.resize(wanted);
  Read(offset, bytes_.data(), wanted, wanted);
  return ByteSpan(bytes_);
}

ByteSpan FileByteSource::ViewInNewBlock(std::uint64_t offset, std::size_t wanted,
                                        std::size_t blockSize) {
  // From the start of the page the view begins in: the kernel reads whole
  // pages, and a block that begins there costs no page more than the view.
  const std::uint64_t start = offset - offset % kFirstBlockSize;
  const std::size_t needed = static_cast<std::size_t>(offset + wanted - start);
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max(blockSize, needed), file_.Size() - start));
  // Forgotten first, so that a read that throws leaves no block that holds
  // other bytes than it says.
  block_ = nullptr;
  std::uint8_t* const block = block_buffer_.Get(count);
  block_size_ = Read(start, block, count, needed);
  block_offset_ = start;
  block_step_size_ = blockSize;
  block_ = block;
  return ByteSpan(block_ + (offset - start), wanted);
}

std::size_t FileByteSource::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                                 std::size_t needed) {
  const std::size_t got = file_.ReadAt(offset, buffer, count);
  if (got < needed) {
    // A read that found nothing began past the end, wherever that now is.
    const std::uint64_t end = got > 0 ? offset + got : std::min(offset, file_.CurrentSize());
    throw std::runtime_error("Cannot read \"" + file_.Path() + "\": it ended at byte " +
                             std::to_string(end) + " of the " + std::to_string(file_.Size()) +
                             " it had when it was opened; it shrank while it was read.");
  }
  return got;
}

}  // namespace jpeg

#include "jpeg/FileByteSource.h"

#include <algorithm>
#include <stdexcept>

FileByteSource::FileByteSource(const std::string& path, bool listedAsRegular)
    : path_(path), file_(path, listedAsRegular) {
  if (file_.Size() <= kReadWholeLimit) {
    // Left unfilled: the read fills every byte or throws.
    whole_.reset(new std::uint8_t[static_cast<std::size_t>(file_.Size())]);
    file_.ReadWhole(whole_.get());
  } else {
    file_.AdviseRandomReads();
  }
}

ByteSpan FileByteSource::View(std::uint64_t offset, std::size_t length) {
  if (whole_) {
    return MemoryByteSource(ByteSpan(whole_.get(), static_cast<std::size_t>(file_.Size())))
        .View(offset, length);
  }
  const std::uint64_t size = file_.Size();
  const std::uint64_t remaining = offset < size ? size - offset : 0;
  const std::size_t wanted = length < remaining ? length : static_cast<std::size_t>(remaining);
  if (wanted == 0) {
    return ByteSpan(bytes_.data(), 0);
  }
  // The first page is read whole the first time a view stands in it: the
  // kernel reads it whole whatever is asked of it, and both walks take their
  // first steps, most of the header's, there. Elsewhere the steps stand far
  // apart, and only what is asked is read.
  if (offset + wanted <= kHeadSize) {
    if (!head_) {
      const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize));
      std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[headSize]);
      head_size_ = Read(0, head.get(), headSize, static_cast<std::size_t>(offset + wanted));
      head_ = std::move(head);
    }
    if (offset + wanted <= head_size_) {
      return ByteSpan(head_.get() + offset, wanted);
    }
  }
  bytes_.resize(wanted);
  Read(offset, bytes_.data(), wanted, wanted);
  return ByteSpan(bytes_);
}

std::size_t FileByteSource::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                                 std::size_t needed) {
  const std::size_t got = file_.ReadAt(offset, buffer, count);
  if (got < needed) {
    throw std::runtime_error("Cannot read \"" + path_ + "\": it ended at byte " +
                             std::to_string(offset + got) + " of the " +
                             std::to_string(file_.Size()) +
                             " it had when it was opened; it shrank while it was read.");
  }
  return got;
}

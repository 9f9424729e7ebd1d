#include "jpeg/FileByteSource.h"

#include <algorithm>
#include <stdexcept>

std::uint8_t* ReadRoom::Get(std::size_t size) {
  if (size > size_ || !bytes_) {
    // Left unfilled: whoever asks fills what it uses.
    bytes_.reset(new std::uint8_t[size == 0 ? 1 : size]);
    size_ = size;
  }
  return bytes_.get();
}

FileByteSource::FileByteSource(const std::string& path, bool listedAsRegular, ReadRoom* room)
    : file_(path, listedAsRegular), room_(room) {
  if (file_.Size() <= kReadWholeLimit) {
    // The read fills every byte or throws.
    whole_ = Buffer(static_cast<std::size_t>(file_.Size()));
    file_.ReadWhole(whole_);
  } else {
    file_.AdviseRandomReads();
  }
}

std::uint8_t* FileByteSource::Buffer(std::size_t size) {
  return (room_ != nullptr ? *room_ : own_).Get(size);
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
  bytes_.resize(wanted);
  Read(offset, bytes_.data(), wanted, wanted);
  return ByteSpan(bytes_);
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

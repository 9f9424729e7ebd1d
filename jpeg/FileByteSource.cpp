#include "jpeg/FileByteSource.h"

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
  bytes_.resize(wanted);
  const std::size_t got = file_.ReadAt(offset, bytes_.data(), wanted);
  if (got != wanted) {
    throw std::runtime_error("Cannot read \"" + path_ + "\": it ended at byte " +
                             std::to_string(offset + got) + " of the " + std::to_string(size) +
                             " it had when it was opened; it shrank while it was read.");
  }
  return ByteSpan(bytes_);
}

#include "jpeg/JpgFile.h"

#include <algorithm>
#include <cstddef>

namespace {

// The start-of-image marker, which the walk takes as given.
constexpr std::size_t kFirstCodePosition = 2;

// Marker codes and segment lengths alike are two bytes, high byte first
// (T.81, B.1.1.4).
constexpr std::size_t kWordSize = 2;

bool HasWordAt(ByteSpan buffer, std::size_t position) {
  return buffer.size - position >= kWordSize;
}

std::uint32_t WordAt(ByteSpan buffer, std::size_t position) {
  return buffer[position] * 256u + buffer[position + 1];
}

bool IsKeptCode(std::uint32_t code) {
  return code == kApp13Marker || code == kCommentMarker;
}

// `length` bytes from `position` on, or fewer when the buffer ends first.
Bytes BytesFrom(ByteSpan buffer, std::size_t position, std::size_t length) {
  const std::size_t available = buffer.size - position;
  const std::uint8_t* first = buffer.data + position;
  return Bytes(first, first + std::min(length, available));
}

}  // namespace

void JpgFile::ScanMarkers(ByteSpan buffer) {
  const std::size_t size = buffer.size;
  // Note: a buffer this short holds no segment, and the list of the last
  // walk is left as it was rather than emptied. Kept as the long-standing
  // behaviour; a caller whose list must describe this buffer (the window's
  // analysis of a file of only FF D8) empties it itself.
  if (size < 3) {
    return;
  }
  markers.clear();
  // Invariant: position <= size, so `size - position` never wraps and no
  // length can carry the position past what a std::size_t holds.
  std::size_t position = kFirstCodePosition;
  while (HasWordAt(buffer, position)) {
    const std::uint32_t code = WordAt(buffer, position);
    // Note: every code but the end of image, the start of scan included, is
    // taken to be followed by a length, so the walk goes on through the scan
    // data by code and length pairs and sees an end of image only where it
    // lands on one. Kept so that a file's verdict stays what it has always
    // been; APP13 and comment segments usually stand before the scan.
    if (code == kEndOfImageMarker) {
      return;
    }
    BaseMarker* kept = nullptr;
    if (IsKeptCode(code)) {
      markers.push_back(std::make_unique<CommentMarker>(code));
      kept = markers.back().get();
      kept->offset = position;
    }
    position += kWordSize;
    if (!HasWordAt(buffer, position)) {
      if (kept != nullptr) {
        kept->data = BytesFrom(buffer, position, size - position);
      }
      return;
    }
    // The length counts its own two bytes (T.81, B.1.1.4). Note: lengths 0
    // and 1, which T.81 forbids, are used as they stand; every pass still
    // moves on by the two bytes of its code, so the walk always ends.
    const std::size_t length = WordAt(buffer, position);
    if (kept != nullptr) {
      kept->data = BytesFrom(buffer, position, length);
    }
    if (length >= size - position) {
      return;
    }
    position += length;
  }
}

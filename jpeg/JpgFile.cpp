#include "jpeg/JpgFile.h"

#include <cstddef>

namespace {

// The start-of-image marker, which the walk takes as given.
constexpr std::uint64_t kFirstCodePosition = 2;

// Marker codes and segment lengths alike are two bytes, high byte first
// (T.81, B.1.1.4).
constexpr std::size_t kWordSize = 2;

// A code and the length behind it, read in one view: a file source then
// costs one read per step of the walk.
constexpr std::size_t kStepSize = 2 * kWordSize;

std::uint32_t WordAt(ByteSpan bytes, std::size_t position) {
  return bytes[position] * 256u + bytes[position + 1];
}

bool IsKeptCode(std::uint32_t code) {
  return code == kApp13Marker || code == kCommentMarker;
}

// `length` bytes from `position` on, or fewer when the source ends first.
Bytes BytesFrom(ByteSource& source, std::uint64_t position, std::size_t length) {
  const ByteSpan view = source.View(position, length);
  return Bytes(view.data, view.data + view.size);
}

}  // namespace

void JpgFile::ScanMarkers(ByteSpan buffer) {
  MemoryByteSource source(buffer);
  ScanMarkers(source);
}

void JpgFile::ScanMarkers(ByteSource& source) {
  const std::uint64_t size = source.Size();
  // Note: a buffer this short holds no segment, and the list of the last
  // walk is left as it was rather than emptied. Kept as the long-standing
  // behaviour: a load never hands over a JPEG this short that its preview
  // accepted.
  if (size < 3) {
    return;
  }
  markers.clear();
  // Invariant: position <= size, so `size - position` never wraps and no
  // length can carry the position past what the source holds.
  std::uint64_t position = kFirstCodePosition;
  for (;;) {
    const ByteSpan step = source.View(position, kStepSize);
    if (step.size < kWordSize) {
      return;
    }
    const std::uint32_t code = WordAt(step, 0);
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
      kept->offset = static_cast<std::size_t>(position);
    }
    position += kWordSize;
    if (step.size < kStepSize) {
      if (kept != nullptr) {
        kept->data = BytesFrom(source, position, static_cast<std::size_t>(size - position));
      }
      return;
    }
    // The length counts its own two bytes (T.81, B.1.1.4). Note: lengths 0
    // and 1, which T.81 forbids, are used as they stand; every pass still
    // moves on by the two bytes of its code, so the walk always ends.
    const std::size_t length = WordAt(step, kWordSize);
    if (kept != nullptr) {
      kept->data = BytesFrom(source, position, length);
    }
    if (length >= size - position) {
      return;
    }
    position += length;
  }
}

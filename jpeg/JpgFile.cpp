#include "jpeg/JpgFile.h"

#include <algorithm>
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
template <typename View>
Bytes BytesFrom(View& view, std::uint64_t position, std::size_t length) {
  const ByteSpan bytes = view(position, length);
  return Bytes(bytes.data, bytes.data + bytes.size);
}

// The walk, over any `view(offset, length)` that behaves as ByteSource::View;
// it asks only for bytes that lie within `size`, and ends early once a kept
// segment is `enough`.
// A template, so that the walk over memory calls its view directly and costs
// what a walk of the bare buffer costs.
template <typename View, typename Enough>
void Walk(std::vector<std::unique_ptr<BaseMarker>>& markers, std::uint64_t size, View view,
          Enough enough) {
  // Note: a buffer this short holds no segment, and the list of the last
  // walk is left as it was rather than emptied. Kept as the long-standing
  // behaviour; a caller whose list must describe this buffer (the window's
  // analysis of a file of only FF D8) empties it itself.
  if (size < 3) {
    return;
  }
  markers.clear();
  // Invariant: position <= size, so `size - position` never wraps and no
  // length can carry the position past what the source holds.
  std::uint64_t position = kFirstCodePosition;
  for (;;) {
    // Clipped here, so that a view over memory need not clip again.
    const std::uint64_t left = size - position;
    if (left < kWordSize) {
      return;
    }
    const bool lengthFollows = left >= kStepSize;
    const ByteSpan step = view(position, lengthFollows ? kStepSize : kWordSize);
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
    if (!lengthFollows) {
      if (kept != nullptr) {
        kept->data = BytesFrom(view, position, static_cast<std::size_t>(size - position));
      }
      return;
    }
    // The length counts its own two bytes (T.81, B.1.1.4). Note: lengths 0
    // and 1, which T.81 forbids, are used as they stand; every pass still
    // moves on by the two bytes of its code, so the walk always ends.
    const std::size_t length = WordAt(step, kWordSize);
    if (kept != nullptr) {
      kept->data = BytesFrom(view, position, std::min<std::uint64_t>(length, size - position));
      if (enough(*kept)) {
        return;
      }
    }
    if (length >= size - position) {
      return;
    }
    position += length;
  }
}

}  // namespace

void JpgFile::ScanMarkers(ByteSpan buffer) {
  // The walk asks only for bytes within the buffer, so the view over memory
  // is the bare pointer.
  const std::uint8_t* const data = buffer.data;
  Walk(
      markers, buffer.size,
      [data](std::uint64_t offset, std::size_t length) { return ByteSpan(data + offset, length); },
      [](const BaseMarker&) { return false; });
}

void JpgFile::ScanMarkers(ByteSource& source) {
  ScanMarkersUntil(source, [](const BaseMarker&) { return false; });
}

void JpgFile::ScanMarkersUntil(ByteSource& source,
                               const std::function<bool(const BaseMarker&)>& enough) {
  Walk(
      markers, source.Size(),
      [&source](std::uint64_t offset, std::size_t length) { return source.View(offset, length); },
      enough);
}

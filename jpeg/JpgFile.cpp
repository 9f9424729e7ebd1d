#include "jpeg/JpgFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace jpeg {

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

// How far a walk looks ahead at once over a run of zero bytes.
constexpr std::size_t kZeroRunProbe = 4096;

// The number of zero bytes `bytes` begins with.
std::size_t LeadingZeros(ByteSpan bytes) {
  std::size_t count = 0;
  // A word at a time: a run is usually thousands of bytes long.
  for (std::uint64_t word = 0; count + sizeof word <= bytes.size; count += sizeof word) {
    std::memcpy(&word, bytes.data + count, sizeof word);
    if (word != 0) {
      break;
    }
  }
  while (count < bytes.size && bytes[count] == 0) {
    ++count;
  }
  return count;
}

// How far the steps on code 0 with length 0 carry a walk from the start of
// `bytes`: each moves on by the code's two bytes, and the one that lands at r
// is such a step while the four bytes from r are zero. At least one step.
std::uint64_t ZeroSteps(ByteSpan bytes) {
  const std::size_t zeros = LeadingZeros(bytes);
  return zeros < kStepSize ? kWordSize : (zeros - kWordSize) & ~std::size_t{1};
}

bool IsKeptCode(std::uint32_t code) {
  return code == kApp13Marker || code == kCommentMarker;
}

// The walk, over any `view(offset, length)` that behaves as ByteSource::View;
// it asks only for bytes that lie within `size`. `start` runs once the
// buffer is long enough to be walked at all; `keep(code, offset, data)` gets
// each kept segment as it is read and ends the walk by giving true.
// A template, so that the walk over memory calls its view directly and costs
// what a walk of the bare buffer costs.
template <typename View, typename Start, typename Keep>
void Walk(std::uint64_t size, View view, Start start, Keep keep) {
  // Note: a buffer this short holds no segment, and the list of the last
  // walk is left as it was rather than emptied. Kept as the long-standing
  // behaviour; a caller whose list must describe this buffer (the window's
  // analysis of a file of only FF D8) empties it itself.
  if (size < 3) {
    return;
  }
  start();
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
    // A run of zero bytes (a file cut short and padded, a sparse file) would
    // take a step for every two bytes; the walk crosses it at once, to the
    // first step that does not land on four of them.
    if (lengthFollows && code == 0 && WordAt(step, kWordSize) == 0) {
      position += ZeroSteps(
          view(position, static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroRunProbe))));
      continue;
    }
    const bool kept = IsKeptCode(code);
    const std::uint64_t codePosition = position;
    position += kWordSize;
    if (!lengthFollows) {
      if (kept) {
        keep(code, codePosition, view(position, static_cast<std::size_t>(size - position)));
      }
      return;
    }
    // The length counts its own two bytes (T.81, B.1.1.4). Note: lengths 0
    // and 1, which T.81 forbids, are used as they stand; every pass still
    // moves on by the two bytes of its code, so the walk always ends.
    const std::size_t length = WordAt(step, kWordSize);
    if (kept && keep(code, codePosition,
                     view(position, static_cast<std::size_t>(
                                        std::min<std::uint64_t>(length, size - position))))) {
      return;
    }
    if (length >= size - position) {
      return;
    }
    position += length;
  }
}

// Walks into `markers`, each kept segment a CommentMarker with a copy of its
// bytes, until one is `enough`.
template <typename View, typename Enough>
void WalkInto(std::vector<std::unique_ptr<BaseMarker>>& markers, std::uint64_t size, View view,
              Enough enough) {
  Walk(
      size, view, [&markers] { markers.clear(); },
      [&markers, &enough](std::uint32_t code, std::uint64_t offset, ByteSpan data) {
        markers.push_back(std::make_unique<CommentMarker>(code));
        BaseMarker& kept = *markers.back();
        kept.offset = static_cast<std::size_t>(offset);
        kept.data.assign(data.data, data.data + data.size);
        return enough(kept);
      });
}

}  // namespace

void JpgFile::ScanMarkers(ByteSpan buffer) {
  // The walk asks only for bytes within the buffer, so the view over memory
  // is the bare pointer.
  const std::uint8_t* const data = buffer.data;
  WalkInto(
      markers, buffer.size,
      [data](std::uint64_t offset, std::size_t length) { return ByteSpan(data + offset, length); },
      [](const BaseMarker&) { return false; });
}

void JpgFile::ScanMarkers(ByteSource& source) {
  ScanMarkersUntil(source, [](const BaseMarker&) { return false; });
}

void JpgFile::ScanMarkersUntil(ByteSource& source,
                               const std::function<bool(const BaseMarker&)>& enough) {
  WalkInto(
      markers, source.Size(),
      [&source](std::uint64_t offset, std::size_t length) { return source.View(offset, length); },
      enough);
}

void VisitKeptSegments(ByteSource& source, const std::function<bool(const KeptSegment&)>& visit) {
  Walk(
      source.Size(),
      [&source](std::uint64_t offset, std::size_t length) { return source.View(offset, length); },
      [] {},
      [&visit](std::uint32_t code, std::uint64_t offset, ByteSpan data) {
        return visit(KeptSegment{code, offset, data});
      });
}

}  // namespace jpeg

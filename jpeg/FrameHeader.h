#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "jpeg/Bytes.h"

namespace jpeg {

// The readers of the two header segments that describe the image itself
// rather than its metadata, after ITU-T T.81 B.2.2 and B.2.4.1. Each reads
// only the bytes it is given and never outside them.

// The most blocks that the scans of a picture may cover together, each scan
// counting the blocks of the components it holds, before a decoder here
// gives up on it: a progressive picture passes over its coefficients once a
// scan, and nothing bounds how many scans a file holds. About a second of
// decoding for scans that end every block at once; a progressive picture
// of the 8.4 million blocks that 1 GiB of coefficients holds covers about
// 50 million in the usual ten scans.
inline constexpr std::uint64_t kMostScanBlocks = std::uint64_t{1} << 27;

// Whether a marker's second byte opens a frame header (SOF0 to SOF15 but DHT,
// JPG and DAC, which share the range).
bool IsFrameCode(std::uint8_t code);

// The image's size as a frame header gives it: the bytes after the length
// field. Nothing when the segment is too short or a size is zero (a height of
// zero is given later by a DNL segment, which the header does not hold).
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::optional<FrameSize> ReadFrameSize(ByteSpan bytes);

// One quantization table of a DQT segment, its 64 values in the zig-zag
// order the segment stores them in.
struct QuantizationTable {
  std::uint8_t slot = 0;  // Tq, 0 to 3
  bool wide = false;      // Pq: 16-bit values
  std::array<std::uint16_t, 64> values{};
  // Where the table's Pq/Tq byte lies in the segment's bytes.
  std::size_t at = 0;
};

// The tables of one DQT segment (the bytes after the length field), in order;
// a table that does not lie wholly inside the segment, or whose precision or
// slot T.81 does not allow, ends the list there.
std::vector<QuantizationTable> ReadQuantizationTables(ByteSpan bytes);

// How the tables compare with those of T.81 Annex K (K.1 for slot 0, K.2 for
// the others) scaled as the IJG library scales them for a quality of 1 to 100:
// `quality` is the one whose tables lie nearest in the least-squares sense,
// `exact` whether its tables are the file's value for value.
struct QualityEstimate {
  int quality = 0;
  bool exact = false;
};
std::optional<QualityEstimate> EstimateQuality(const std::vector<QuantizationTable>& tables);

}  // namespace jpeg

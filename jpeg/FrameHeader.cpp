#include "jpeg/FrameHeader.h"

#include <cstddef>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpeg {

namespace {

// T.81 Table K.1 and K.2, in natural (row by row) order.
constexpr std::array<std::uint16_t, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint16_t, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The natural position of each zig-zag position (T.81 Figure A.6).
constexpr std::array<std::uint8_t, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::size_t kFrameSizeEnd = 5;  // P, Y (2), X (2)

// The value the IJG library's jpeg_set_quality gives for a base value: the
// percentage from quality, rounded, at least 1 and at most what the table's
// precision holds.
std::uint32_t Scaled(std::uint32_t base, int quality, bool wide) {
  const std::uint32_t percent = quality < 50 ? 5000u / static_cast<unsigned>(quality)
                                             : 200u - 2u * static_cast<unsigned>(quality);
  std::uint32_t value = (base * percent + 50) / 100;
  const std::uint32_t most = wide ? 32767 : 255;
  if (value < 1) {
    value = 1;
  }
  return value > most ? most : value;
}

constexpr int kQualities = 100;

// The tables of every quality, [wide][luminance 0, chrominance 1][quality - 1],
// each with the sum of its values and of their squares.
struct ScaledTable {
  std::array<std::int16_t, 64> narrow;   // in zig-zag order, as DQT holds them
  std::array<std::uint16_t, 64> values;  // the same, for 16-bit tables
  std::uint64_t sum;
  std::uint64_t squares;
};
using ScaledTables = std::array<std::array<std::array<ScaledTable, kQualities>, 2>, 2>;

ScaledTables MakeScaledTables() {
  ScaledTables tables{};
  for (int wide = 0; wide < 2; ++wide) {
    for (int kind = 0; kind < 2; ++kind) {
      const auto& base = kind == 0 ? kLuminance : kChrominance;
      for (int quality = 1; quality <= kQualities; ++quality) {
        ScaledTable& table = tables[wide][kind][quality - 1];
        table.sum = 0;
        table.squares = 0;
        for (std::size_t i = 0; i < 64; ++i) {
          const std::uint32_t value = Scaled(base[kZigZag[i]], quality, wide == 1);
          table.values[i] = static_cast<std::uint16_t>(value);
          table.narrow[i] = static_cast<std::int16_t>(wide == 1 ? 0 : value);
          table.sum += value;
          table.squares += std::uint64_t{value} * value;
        }
      }
    }
  }
  return tables;
}

// A file's table as the search holds it: 8-bit values as 16-bit signed
// numbers, eight of whose products with a scaled table's are summed in pairs
// by one instruction.
struct FileTable {
  std::array<std::int16_t, 64> narrow{};
  const std::uint16_t* values = nullptr;
  bool wide = false;
  int kind = 0;
  std::uint64_t squares = 0;
  std::uint64_t sum = 0;
};

// Of 8-bit values the 64 products sum to at most 64 * 255 * 255, within 32
// bits. SSE2 is part of every x86-64; elsewhere the plain loop stands.
std::uint64_t NarrowProducts(const std::int16_t* expected, const std::int16_t* values) {
#ifdef __SSE2__
  __m128i sums = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(expected + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    sums = _mm_add_epi32(sums, _mm_madd_epi16(a, b));
  }
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
#else
  std::int32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    sum += std::int32_t{expected[i]} * std::int32_t{values[i]};
  }
  return static_cast<std::uint64_t>(sum);
#endif
}

std::uint64_t WideProducts(const std::uint16_t* expected, const std::uint16_t* values) {
  std::uint64_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    sum += std::uint64_t{expected[i]} * values[i];
  }
  return sum;
}

// The quality whose scaling the table's sum against its base's sum suggests;
// only where the search begins, so rounding matters little.
int GuessQuality(const QuantizationTable& table) {
  const auto& base = table.slot == 0 ? kLuminance : kChrominance;
  std::uint64_t sum = 0;
  std::uint64_t baseSum = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    sum += table.values[i];
    baseSum += base[kZigZag[i]];
  }
  const std::uint64_t percent = (sum * 100 + baseSum / 2) / baseSum;
  std::uint64_t quality = percent == 0     ? 100
                          : percent <= 100 ? (200 - percent) / 2
                                           : 5000 / percent;
  if (quality < 1) {
    quality = 1;
  }
  return static_cast<int>(quality > kQualities ? kQualities : quality);
}

}  // namespace

bool IsFrameCode(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::optional<FrameSize> ReadFrameSize(ByteSpan bytes) {
  if (bytes.size < kFrameSizeEnd) {
    return std::nullopt;
  }
  FrameSize size;
  size.height = (std::uint32_t{bytes[1]} << 8) | bytes[2];
  size.width = (std::uint32_t{bytes[3]} << 8) | bytes[4];
  if (size.width == 0 || size.height == 0) {
    return std::nullopt;
  }
  return size;
}

std::vector<QuantizationTable> ReadQuantizationTables(ByteSpan bytes) {
  std::vector<QuantizationTable> tables;
  std::size_t at = 0;
  while (at < bytes.size) {
    const std::uint8_t precision = bytes[at] >> 4;
    const std::uint8_t slot = bytes[at] & 0x0F;
    if (precision > 1 || slot > 3) {
      break;
    }
    const std::size_t valueSize = precision == 1 ? 2 : 1;
    if (bytes.size - at - 1 < 64 * valueSize) {
      break;
    }
    QuantizationTable table;
    table.slot = slot;
    table.wide = precision == 1;
    table.at = at;
    const std::uint8_t* values = bytes.data + at + 1;
    for (std::size_t i = 0; i < 64; ++i) {
      table.values[i] = valueSize == 2
                            ? static_cast<std::uint16_t>((values[2 * i] << 8) | values[2 * i + 1])
                            : values[i];
    }
    tables.push_back(table);
    at += 1 + 64 * valueSize;
  }
  return tables;
}

QualityEstimate Estimate(const std::vector<QuantizationTable>& tables) {
  // Every file's tables are held against a hundred qualities' worth of
  // tables, made once. The sum of squared differences of a table E and the
  // file's V is E.E - 2 E.V + V.V: with E.E made once, a quality costs one
  // sum of products a table, with no branch between its values (taking each
  // difference and checking the best so far between runs of them cost
  // several times as much). The search begins at the quality the first
  // table's sum points to, so that the best error is small early and most
  // other qualities are ruled out by their sums alone. Every sum is exact, so
  // the least error and its ties are those of the differences themselves.
  static const ScaledTables scaled = MakeScaledTables();
  std::vector<FileTable> file(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const QuantizationTable& table = tables[t];
    FileTable& held = file[t];
    held.wide = table.wide;
    held.kind = table.slot == 0 ? 0 : 1;
    held.values = table.values.data();
    for (std::size_t i = 0; i < 64; ++i) {
      held.sum += table.values[i];
      held.squares += std::uint64_t{table.values[i]} * table.values[i];
      // An 8-bit table's values are at most 255.
      held.narrow[i] = static_cast<std::int16_t>(table.wide ? 0 : table.values[i]);
    }
  }
  const int guess = GuessQuality(tables.front());
  QualityEstimate best;
  std::uint64_t bestError = std::numeric_limits<std::uint64_t>::max();
  for (int step = 0; step < 2 * kQualities; ++step) {
    // guess, guess + 1, guess - 1, guess + 2, ...: each quality once
    const int quality = guess + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
    if (quality < 1 || quality > kQualities) {
      continue;
    }
    // Sixty-four differences whose sum is D square to at least D * D / 64,
    // so a quality whose tables' sums lie too far from the file's cannot win.
    if (bestError != std::numeric_limits<std::uint64_t>::max()) {
      std::uint64_t bound = 0;
      for (const FileTable& held : file) {
        const std::uint64_t sum = scaled[held.wide][held.kind][quality - 1].sum;
        const std::uint64_t difference = sum > held.sum ? sum - held.sum : held.sum - sum;
        bound += difference * difference;
      }
      if (bound > 64 * bestError) {
        continue;
      }
    }
    std::uint64_t error = 0;
    for (const FileTable& held : file) {
      const ScaledTable& expected = scaled[held.wide][held.kind][quality - 1];
      const std::uint64_t products =
          held.wide ? WideProducts(expected.values.data(), held.values)
                    : NarrowProducts(expected.narrow.data(), held.narrow.data());
      error += expected.squares + held.squares - 2 * products;
    }
    // The lowest quality with the least error: ties come only from values
    // clipped at 1 or at the precision's top, where the lower quality is as
    // good a guess as any.
    if (error < bestError || (error == bestError && quality < best.quality)) {
      bestError = error;
      best.quality = quality;
      best.exact = error == 0;
    }
  }
  return best;
}

namespace {

// The estimates of the last few sets of tables a thread has met: a camera
// writes the same tables into every picture at one setting, so a folder of
// its pictures asks again and again. Plain memory, so that the thread-local
// needs no destructor registered at a thread's first use (which the C
// library cannot do without memory, and then ends the process).
constexpr std::size_t kRememberedTables = 4;
constexpr std::size_t kRememberedSets = 4;

struct RememberedTable {
  std::uint8_t slot;
  bool wide;
  std::array<std::uint16_t, 64> values;
};

struct RememberedSet {
  std::size_t count;  // 0: empty
  std::array<RememberedTable, kRememberedTables> tables;
  QualityEstimate estimate;
};

struct Remembered {
  std::array<RememberedSet, kRememberedSets> sets;
  std::size_t next;  // the set to be replaced next
};

thread_local Remembered remembered{};

bool Same(const RememberedSet& set, const std::vector<QuantizationTable>& tables) {
  if (set.count != tables.size()) {
    return false;
  }
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const RememberedTable& held = set.tables[t];
    if (held.slot != tables[t].slot || held.wide != tables[t].wide ||
        held.values != tables[t].values) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<QualityEstimate> EstimateQuality(const std::vector<QuantizationTable>& tables) {
  if (tables.empty()) {
    return std::nullopt;
  }
  if (tables.size() > kRememberedTables) {
    return Estimate(tables);
  }
  Remembered& held = remembered;
  for (const RememberedSet& set : held.sets) {
    if (Same(set, tables)) {
      return set.estimate;
    }
  }
  const QualityEstimate estimate = Estimate(tables);
  RememberedSet& set = held.sets[held.next];
  held.next = (held.next + 1) % kRememberedSets;
  set.count = tables.size();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    set.tables[t].slot = tables[t].slot;
    set.tables[t].wide = tables[t].wide;
    set.tables[t].values = tables[t].values;
  }
  set.estimate = estimate;
  return estimate;
}

}  // namespace jpeg

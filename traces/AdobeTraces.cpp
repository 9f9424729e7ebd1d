// APP14 "Adobe": a version of the DCT encoder, two words of flags and the
// colour transform. Encoders other than Adobe's write it too, so it is a weak
// hint.

#include <cstddef>
#include <cstdint>
#include <string>

#include "traces/SegmentBytes.h"
#include "traces/Traces.h"

namespace traces {

namespace {

constexpr char kSignature[] = "Adobe";
constexpr std::size_t kSignatureLength = 5;
constexpr std::size_t kFullLength = 12;

}  // namespace

std::vector<Trace> ReadAdobeTraces(jpeg::ByteSpan bytes, std::uint64_t offset) {
  if (!detail::StartsWith(bytes, kSignature, kSignatureLength)) {
    return {};
  }
  std::string text = "Adobe";
  if (bytes.size >= kFullLength) {
    text += " version " + std::to_string(detail::BigEndian16(bytes.data + 5)) + ", transform " +
            std::to_string(bytes[11]);
  }
  return {{"adobe-app14", "APP14 Adobe", offset, text}};
}

}  // namespace traces

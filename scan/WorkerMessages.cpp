#include "scan/WorkerMessages.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

void PutNumber(std::string& message, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    message += static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

void PutText(std::string& message, const std::string& text) {
  PutNumber(message, text.size());
  message += text;
}

// Reads the fields back in the order they were put.
class Reader {
 public:
  explicit Reader(const std::string& message) : message_(message) {}

  std::uint64_t Number() {
    Need(8);
    std::uint64_t value = 0;
    for (std::size_t i = 8; i > 0; --i) {
      value = value << 8 | static_cast<unsigned char>(message_[next_ + i - 1]);
    }
    next_ += 8;
    return value;
  }

  std::string Text() {
    const std::uint64_t size = Number();
    Need(size);
    std::string text = message_.substr(next_, static_cast<std::size_t>(size));
    next_ += static_cast<std::size_t>(size);
    return text;
  }

 private:
  void Need(std::uint64_t size) const {
    if (message_.size() - next_ < size) {
      throw std::runtime_error("a worker's answer was cut short.");
    }
  }

  const std::string& message_;
  std::size_t next_ = 0;
};

// A first hit stands one past its offset here, so that 0 can say "none".
std::uint64_t HitField(const std::optional<std::uint64_t>& hit) {
  return hit ? *hit + 1 : 0;
}

}  // namespace

std::string EncodeResult(const FileResult& result) {
  std::string message;
  PutText(message, result.error);
  PutNumber(message, result.jpeg ? 1 : 0);
  PutNumber(message, result.found ? 1 : 0);
  PutNumber(message, result.segments.size());
  for (const SegmentFacts& segment : result.segments) {
    PutNumber(message, segment.code);
    PutNumber(message, segment.offset);
    PutNumber(message, segment.size);
    PutNumber(message, HitField(segment.firstHit));
  }
  return message;
}

FileResult DecodeResult(const std::string& path, const std::string& message) {
  Reader reader(message);
  FileResult result;
  result.path = path;
  result.error = reader.Text();
  result.jpeg = reader.Number() != 0;
  result.found = reader.Number() != 0;
  const std::uint64_t segments = reader.Number();
  for (std::uint64_t i = 0; i < segments; ++i) {
    SegmentFacts segment{};
    segment.code = static_cast<std::uint32_t>(reader.Number());
    segment.offset = reader.Number();
    segment.size = reader.Number();
    const std::uint64_t hit = reader.Number();
    if (hit != 0) {
      segment.firstHit = hit - 1;
    }
    result.segments.push_back(segment);
  }
  return result;
}

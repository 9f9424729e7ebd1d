/*
 * Packs lists of paths and of scan results into flat byte strings and unpacks them again. A
 * message is a count followed by its items, built only from eight-byte numbers and length-prefixed
 * texts, with no tags or field names. Writer and reader must therefore handle the same fields in
 * the same order, so a change to PutResult needs the matching change in Reader::Result. A message
 * that ends too early makes the reader throw std::runtime_error.
 */
#include "scan/WorkerMessages.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

// Lowest byte first, whatever the machine's own byte order: 258 becomes 02 01 and six zero bytes.
void PutNumber(std::string& message, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    message += static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

// The length goes first, so the text may hold any bytes, zeros included.
void PutText(std::string& message, const std::string& text) {
  PutNumber(message, text.size());
  message += text;
}

// The path is left out; DecodeResults puts it back from the caller's own list.
void PutResult(std::string& message, const FileResult& result) {
  PutText(message, result.error);
  PutNumber(message, result.jpeg ? 1 : 0);
  PutNumber(message, result.found ? 1 : 0);
  PutNumber(message, result.segments.size());
  for (const SegmentFacts& segment : result.segments) {
    PutNumber(message, segment.code);
    PutNumber(message, segment.offset);
    PutNumber(message, segment.size);
    // A first hit stands one past its offset, so that 0 can say "none".
    PutNumber(message, segment.firstHit ? *segment.firstHit + 1 : 0);
  }
}

// Reads the fields back in the order they were put.
class Reader {
 public:
  explicit Reader(const std::string& message) : message_(message) {}

  std::uint64_t Number() {
    Need(8);
    std::uint64_t value = 0;
    for (std::size_t i = 8; i > 0; --i) {
      // Goes from the highest byte down. Without the cast, a byte of 0x80 or more could be
      // sign-extended and spoil the higher bits.
      value = value << 8 | static_cast<unsigned char>(message_[next_ + i - 1]);
    }
    next_ += 8;
    return value;
  }

  // A count of things that follow, each at least one field long: one that
  // could not fit in what is left is a damaged message.
  std::uint64_t Count() {
    const std::uint64_t count = Number();
    Need(count);
    return count;
  }

  FileResult Result(const std::string& path) {
    FileResult result;
    result.path = path;
    result.error = Text();
    result.jpeg = Number() != 0;
    result.found = Number() != 0;
    const std::uint64_t segments = Count();
    for (std::uint64_t i = 0; i < segments; ++i) {
      SegmentFacts segment{};
      segment.code = static_cast<std::uint32_t>(Number());
      segment.offset = Number();
      segment.size = Number();
      const std::uint64_t hit = Number();
      if (hit != 0) {
        segment.firstHit = hit - 1;
      }
      result.segments.push_back(segment);
    }
    return result;
  }

  std::string Text() {
    const std::uint64_t size = Number();
    Need(size);
    std::string text = message_.substr(next_, static_cast<std::size_t>(size));
    next_ += static_cast<std::size_t>(size);
    return text;
  }

 private:
  // next_ never passes the end, so the subtraction cannot wrap, whereas next_ + size could with a
  // huge size.
  void Need(std::uint64_t size) const {
    if (message_.size() - next_ < size) {
      throw std::runtime_error("a worker's answer was cut short.");
    }
  }

  // Not a copy: the message must outlive the reader.
  const std::string& message_;
  std::size_t next_ = 0;
};

}  // namespace

std::string EncodePaths(const std::vector<std::string>& paths) {
  std::string message;
  PutNumber(message, paths.size());
  for (const std::string& path : paths) {
    PutText(message, path);
  }
  return message;
}

std::vector<std::string> DecodePaths(const std::string& message) {
  Reader reader(message);
  // Count has already held this number to the bytes left, which bounds the allocation.
  std::vector<std::string> paths(static_cast<std::size_t>(reader.Count()));
  for (std::string& path : paths) {
    path = reader.Text();
  }
  return paths;
}

std::string EncodeResults(const std::vector<FileResult>& results) {
  std::string message;
  PutNumber(message, results.size());
  for (const FileResult& result : results) {
    PutResult(message, result);
  }
  return message;
}

// Results are matched to paths by position alone, so `paths` must be in the order in which the
// results were encoded.
std::vector<FileResult> DecodeResults(const std::vector<std::string>& paths,
                                      const std::string& message) {
  Reader reader(message);
  if (reader.Count() != paths.size()) {
    throw std::runtime_error("a worker answered for another number of files.");
  }
  std::vector<FileResult> results;
  for (const std::string& path : paths) {
    results.push_back(reader.Result(path));
  }
  return results;
}

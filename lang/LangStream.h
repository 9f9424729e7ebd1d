#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os {
class InputFile;
}

// The language file, read byte by byte, with the two flags of a C++ input
// stream: end (a read ran into the end of the file) and failed (a read
// delivered nothing, a line was too long, or the file did not open). Neither
// flag is ever cleared. The file is closed when the stream goes.
class LangStream {
 public:
  // A file that cannot be opened, or is no regular file, leaves the stream
  // failed with end clear.
  explicit LangStream(const std::string& fileName);
  // The same reading over bytes already in memory, which end where the file
  // would.
  explicit LangStream(std::vector<std::uint8_t> bytes);
  ~LangStream();
  LangStream(const LangStream&) = delete;
  LangStream& operator=(const LangStream&) = delete;

  bool End() const { return end_; }
  bool Failed() const { return failed_; }
  void SetEnd() { end_ = true; }
  void SetFailed() { failed_ = true; }

  // The byte `ahead` places past the read position, or nothing when the file
  // ends before it. Looking moves nothing and sets no flag.
  std::optional<std::uint8_t> Peek(std::size_t ahead = 0);
  // Moves the read position past bytes that Peek has shown.
  void Skip(std::size_t count = 1);

  // Skips white space and delivers the word after it; the white-space byte
  // that ends the word stays unread. Once a flag is set it delivers nothing
  // and sets failed.
  std::string ReadWord();

 private:
  bool Buffer(std::size_t count);

  std::unique_ptr<os::InputFile> file_;
  std::vector<std::uint8_t> pending_;  // read from the file, not yet taken
  std::size_t position_ = 0;           // first byte of pending_ not yet taken
  bool exhausted_ = false;             // the file has no more bytes to give
  bool end_ = false;
  bool failed_ = false;
};

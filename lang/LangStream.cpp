/*
 * Splits a file or a memory buffer into words through a lookahead window, the part of pending_
 * from position_ on. ReadWord peeks and skips byte by byte, and Peek has Buffer fetch further
 * chunks when the window is too short.
 */
#include "lang/LangStream.h"

#include <stdexcept>
#include <utility>

#include "os/File.h"
#include "support/Text.h"

namespace {

constexpr std::size_t kChunkSize = 4096;

}  // namespace

LangStream::LangStream(const std::string& fileName) {
  try {
    file_ = std::make_unique<os::InputFile>(fileName);
  } catch (const std::runtime_error&) {
    failed_ = true;
    // Keeps Buffer from reading through the null file_.
    exhausted_ = true;
  }
}

LangStream::LangStream(std::vector<std::uint8_t> bytes)
    : pending_(std::move(bytes)), exhausted_(true) {}

LangStream::~LangStream() = default;

bool LangStream::Buffer(std::size_t count) {
  while (pending_.size() - position_ < count && !exhausted_) {
    // Dropping the taken bytes first keeps memory near one chunk, however long the file.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = 0;
    const std::size_t kept = pending_.size();
    pending_.resize(kept + kChunkSize);
    std::size_t got = 0;
    try {
      got = file_->Read(pending_.data() + kept, kChunkSize);
    } catch (const std::runtime_error&) {
      // A file that cannot be read on counts as ending there, as it does for
      // a standard stream.
      got = 0;
    }
    pending_.resize(kept + got);
    if (got < kChunkSize) {
      exhausted_ = true;
      file_.reset();
    }
  }
  return pending_.size() - position_ >= count;
}

std::optional<std::uint8_t> LangStream::Peek(std::size_t ahead) {
  if (!Buffer(ahead + 1)) {
    return std::nullopt;
  }
  return pending_[position_ + ahead];
}

void LangStream::Skip(std::size_t count) {
  // Going beyond the peeked bytes would make the unsigned subtraction in Buffer wrap round.
  position_ += count;
}

std::string LangStream::ReadWord() {
  if (end_ || failed_) {
    failed_ = true;
    return {};
  }
  std::optional<std::uint8_t> byte = Peek();
  while (byte && IsWhiteSpace(*byte)) {
    Skip();
    byte = Peek();
  }
  if (!byte) {
    end_ = true;
    failed_ = true;
    return {};
  }
  std::string word;
  while (byte && !IsWhiteSpace(*byte)) {
    word.push_back(static_cast<char>(*byte));
    Skip();
    byte = Peek();
  }
  // A word ended by the last byte is still delivered, but the next call fails.
  if (!byte) {
    end_ = true;
  }
  return word;
}

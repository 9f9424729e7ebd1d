#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// A file opened for reading, closed when the object goes. Opening refuses what
// is not a regular file, since reading a FIFO or a device could block forever;
// such a file is not even opened.
// Failures throw std::runtime_error with a sentence that names the file.
class InputFile {
 public:
  // `listedAsRegular`: a folder's listing has just said that the name is a
  // regular file, which is the look before opening; the open descriptor is
  // checked all the same.
  explicit InputFile(const std::string& path, bool listedAsRegular = false);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // The size the file has now, which may differ from Size() when the file
  // changed after it was opened; Size() when it cannot be told.
  std::uint64_t CurrentSize() const;
  const std::string& Path() const { return path_; }
  // Tells the kernel not to read ahead: only the bytes asked for are wanted.
  void AdviseRandomReads();
  // Tells the kernel the file is read from start to end: it reads ahead.
  void AdviseSequentialReads();
  // Reads up to `count` bytes from the current position; returns how many
  // arrived, fewer only at the end of the file. Throws on a read error.
  std::size_t Read(std::uint8_t* buffer, std::size_t count);
  // The same from `offset`, leaving the current position where it was.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);
  // Reads the whole file, Size() bytes, into `buffer`. A file that delivers
  // fewer (it shrank, or the disk failed) throws: a partial copy must never
  // pass for the file.
  void ReadWhole(std::uint8_t* buffer);

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// A standard descriptor closed at start would be taken by the next file
// opened. Each is held by /dev/null opened for reading instead: a result
// written to it then fails and is reported, never sent into a file, and a
// message to it is dropped. For a program's main, before it opens anything.
void HoldClosedStandardDescriptors();

}  // namespace os

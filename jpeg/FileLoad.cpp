/*
 * Loads a file whole into memory: the size is checked before storage is taken, and the caller's
 * bytes are replaced only once the read has succeeded.
 */
#include "jpeg/FileLoad.h"

#include <new>
#include <stdexcept>

#include "os/File.h"

namespace jpeg {

int IsJpegSignature(ByteSpan bytes) {
  // The size test comes first, so an empty or one-byte span is never indexed.
  return bytes.size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

void RefuseTooLarge(const std::string& fileName, std::uint64_t size) {
  // The limit itself passes: 4294967295 bytes are accepted, 4294967296 throw.
  if (size > kLargestFileSize) {
    throw std::runtime_error("\"" + fileName +
                             "\" is too large: only files smaller than 4 GiB can be read.");
  }
}

void ReadFileBytes(const std::string& fileName, SharedBytes& bytes) {
  bytes.Release();
  os::InputFile file(fileName);
  const std::uint64_t size = file.Size();
  RefuseTooLarge(fileName, size);
  // Filled apart from `bytes`, so a throw below leaves the caller's emptied.
  SharedBytes read;
  try {
    read = SharedBytes::Unfilled(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Not enough memory to load \"" + fileName + "\" (" +
                             std::to_string(size) + " bytes).");
  }
  // The read fills every byte or throws, and then the bytes go with `read`.
  file.ReadWhole(read.MutableData());
  bytes = std::move(read);
}

}  // namespace jpeg

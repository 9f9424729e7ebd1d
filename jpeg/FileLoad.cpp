#include "jpeg/FileLoad.h"

#include <new>
#include <stdexcept>

#include "os/File.h"

int IsJpegSignature(ByteSpan bytes) {
  return bytes.size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

void Release(Bytes& bytes) {
  Bytes().swap(bytes);
}

void ReadFileBytes(const std::string& fileName, Bytes& bytes) {
  Release(bytes);
  os::InputFile file(fileName);
  const std::uint64_t size = file.Size();
  if (size > kLargestFileSize) {
    throw std::runtime_error("\"" + fileName +
                             "\" is too large: only files smaller than 4 GiB can be loaded.");
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    Release(bytes);
    throw std::runtime_error("Not enough memory to load \"" + fileName + "\" (" +
                             std::to_string(size) + " bytes).");
  }
  std::size_t got = 0;
  try {
    got = file.Read(bytes.data(), bytes.size());
  } catch (...) {
    Release(bytes);
    throw;
  }
  if (got != bytes.size()) {
    Release(bytes);
    throw std::runtime_error("Cannot read \"" + fileName + "\": only " + std::to_string(got) +
                             " of its " + std::to_string(size) + " bytes could be read.");
  }
}

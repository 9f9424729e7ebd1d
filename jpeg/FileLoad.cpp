#include "jpeg/FileLoad.h"

#include <new>
#include <stdexcept>

#include "os/File.h"
#include "os/Memory.h"

int IsJpegSignature(ByteSpan bytes) {
  return bytes.size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

void Release(Bytes& bytes) {
  Bytes().swap(bytes);
}

namespace {

// Room for `size` bytes, not yet touched, in large pages where the system
// gives them: a file of hundreds of megabytes is then filled with far fewer
// page faults.
void Allocate(Bytes& bytes, std::size_t size) {
  bytes.reserve(size);
  os::PreferLargePages(bytes.data(), bytes.capacity());
}

}  // namespace

void CopyBytes(const Bytes& bytes, Bytes& copy) {
  Release(copy);
  Allocate(copy, bytes.size());
  copy.assign(bytes.begin(), bytes.end());
}

void RefuseTooLarge(const std::string& fileName, std::uint64_t size) {
  if (size > kLargestFileSize) {
    throw std::runtime_error("\"" + fileName +
                             "\" is too large: only files smaller than 4 GiB can be read.");
  }
}

void ReadFileBytes(const std::string& fileName, Bytes& bytes) {
  Release(bytes);
  os::InputFile file(fileName);
  const std::uint64_t size = file.Size();
  RefuseTooLarge(fileName, size);
  try {
    Allocate(bytes, static_cast<std::size_t>(size));
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    Release(bytes);
    throw std::runtime_error("Not enough memory to load \"" + fileName + "\" (" +
                             std::to_string(size) + " bytes).");
  }
  try {
    file.ReadWhole(bytes.data());
  } catch (...) {
    Release(bytes);
    throw;
  }
}

#pragma once

#include <cstdint>
#include <string>

#include "jpeg/Bytes.h"
#include "jpeg/SharedBytes.h"

namespace jpeg {

// Files are counted in unsigned 32-bit sizes; anything larger is refused.
inline constexpr std::uint64_t kLargestFileSize = 0xFFFFFFFFu;

// 1 when the bytes begin with the start-of-image marker FF D8, else 0.
int IsJpegSignature(ByteSpan bytes);
inline int IsJpegSignature(const Bytes& bytes) {
  return IsJpegSignature(ByteSpan(bytes));
}
inline int IsJpegSignature(const SharedBytes& bytes) {
  return IsJpegSignature(bytes.Span());
}

// Throws std::runtime_error naming the file when `size` is 4 GiB or more.
void RefuseTooLarge(const std::string& fileName, std::uint64_t size);

// Reads the whole file into `bytes`, in storage of its own, which other
// holders of the bytes before do not see. `bytes` is emptied first and stays
// empty when the file cannot be opened, is not a regular file, is 4 GiB or
// larger, cannot be held in memory, or delivers fewer bytes than its size: a
// partial copy would be analysed as if it were the file. Those failures throw
// std::runtime_error with a sentence naming the file.
void ReadFileBytes(const std::string& fileName, SharedBytes& bytes);

}  // namespace jpeg

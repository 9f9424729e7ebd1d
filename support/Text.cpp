/*
 * Text helpers that never consult the locale: the trims edit the caller's string in place and
 * share IsWhiteSpace, so both ends follow one rule.
 */
#include "support/Text.h"

#include <string>

#include "support/CustomException.h"

namespace support {

const std::string EndOfFileText = "End of file";

std::string IntToText(std::int32_t value) {
  return std::to_string(value);
}

bool IsWhiteSpace(unsigned char byte) {
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

void TrimLeft(std::string& text) {
  std::string::size_type first = 0;
  while (first < text.size() && IsWhiteSpace(static_cast<unsigned char>(text[first]))) {
    ++first;
  }
  text.erase(0, first);
}

void TrimRight(std::string& text) {
  // One past the last byte kept; it reaches 0 for a blank text.
  std::string::size_type end = text.size();
  while (end > 0 && IsWhiteSpace(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  text.erase(end);
}

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

}  // namespace support

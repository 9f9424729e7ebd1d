#pragma once

#include <cstdint>
#include <string>

namespace support {

// The decimal form of a number: "-" for negatives, no plus sign, no padding.
std::string IntToText(std::int32_t value);

// White space is exactly blank, tab, line feed, vertical tab, form feed and
// carriage return; bytes from 0x80 up never count, whatever the locale.
bool IsWhiteSpace(unsigned char byte);

void TrimLeft(std::string& text);
void TrimRight(std::string& text);
void Trim(std::string& text);

}  // namespace support

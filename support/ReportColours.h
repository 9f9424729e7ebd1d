#pragma once

#include <cstdint>

// The colours of report lines. They are chosen by the analysis and the
// scanner, which know no toolkit, and painted by the window, so they live
// here, below both.

namespace support {

// A colour as the window's design stores it: top byte 0x00 is RGB with red in
// the lowest byte; top byte 0xFF is a system colour, its lowest byte the index.
using Colour = std::uint32_t;

inline constexpr Colour clRed = 0x000000FF;
inline constexpr Colour clBlack = 0x00000000;
inline constexpr Colour clScrollBar = 0xFF000000;
inline constexpr Colour clWindowText = 0xFF000008;
inline constexpr Colour clBtnFace = 0xFF00000F;

}  // namespace support

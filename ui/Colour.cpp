#include "ui/Colour.h"

#include <QColor>
#include <QPalette>

namespace ui {

namespace {

constexpr int kScrollBarIndex = 0;
constexpr int kWindowTextIndex = 8;
constexpr int kButtonFaceIndex = 15;

QColor SystemColour(int index, const QPalette& palette) {
  switch (index) {
    case kScrollBarIndex:
      // Qt has no scroll-bar role; this is the light grey that desktops use.
      return QColor(0xC8, 0xC8, 0xC8);
    case kWindowTextIndex:
      return palette.color(QPalette::Text);
    case kButtonFaceIndex:
      return palette.color(QPalette::Button);
    default:
      return palette.color(QPalette::WindowText);
  }
}

}  // namespace

QColor ToQColor(Colour colour, const QPalette& palette) {
  if ((colour >> 24) == 0xFF) {
    return SystemColour(static_cast<int>(colour & 0xFF), palette);
  }
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace ui

#include "ui/Colour.h"

#include <algorithm>
#include <cmath>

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

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

QColor Mixed(const QColor& from, const QColor& to, double share) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  auto channel = [share](int x, int y) {
    return static_cast<int>(std::lround(x + (y - x) * share));
  };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                channel(a.blue(), b.blue()));
}

// The least share of `towards` mixed into `text` that reaches the contrast,
// or nothing above 1 when even `towards` itself does not.
double ShareNeeded(const QColor& text, const QColor& towards, const QColor& background,
                   double minimum) {
  if (ContrastRatio(towards, background) < minimum) {
    return 2.0;
  }
  // Contrast grows steadily along the way, so halving finds the point.
  double low = 0.0;
  double high = 1.0;
  for (int step = 0; step < 16; ++step) {
    const double middle = (low + high) / 2;
    if (ContrastRatio(Mixed(text, towards, middle), background) >= minimum) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
  const double a = RelativeLuminance(first);
  const double b = RelativeLuminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& text, const QColor& background, double minimum) {
  if (ContrastRatio(text, background) >= minimum) {
    return text;
  }
  const QColor white(Qt::white);
  const QColor black(Qt::black);
  const double toWhite = ShareNeeded(text, white, background, minimum);
  const double toBlack = ShareNeeded(text, black, background, minimum);
  if (toWhite > 1.0 && toBlack > 1.0) {
    return ContrastRatio(white, background) >= ContrastRatio(black, background) ? white : black;
  }
  // Rounding to whole channel values may leave the mix a hair short.
  QColor mixed = toWhite <= toBlack ? Mixed(text, white, toWhite) : Mixed(text, black, toBlack);
  if (ContrastRatio(mixed, background) < minimum) {
    mixed = toWhite <= toBlack ? white : black;
  }
  return mixed;
}

QColor ToQColor(support::Colour colour, const QPalette& palette) {
  if ((colour >> 24) == 0xFF) {
    return SystemColour(static_cast<int>(colour & 0xFF), palette);
  }
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace ui

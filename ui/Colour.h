#pragma once

#include "support/ReportColours.h"

class QColor;
class QPalette;

namespace ui {

// System colours come from the running style's palette, so the window looks at
// home under any desktop theme.
QColor ToQColor(support::Colour colour, const QPalette& palette);

// The contrast of two colours as the Web Content Accessibility Guidelines
// measure it: from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& first, const QColor& second);

// The least that text must stand out from its background to be read with
// ease (the guidelines' level AA for text of ordinary size).
inline constexpr double kReadableContrast = 4.5;

// The text colour, or the nearest colour on its way to white or to black that
// reaches the contrast against the background: a theme's colour keeps its
// hue where it can, but never fades into the background.
QColor ReadableOn(const QColor& text, const QColor& background, double minimum = kReadableContrast);

}  // namespace ui

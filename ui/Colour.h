#pragma once

#include "support/Colour.h"

class QColor;
class QPalette;

namespace ui {

// System colours come from the running style's palette, so the window looks at
// home under any desktop theme.
QColor ToQColor(Colour colour, const QPalette& palette);

}  // namespace ui

#pragma once

#include <string>

#include "ui/Widgets.h"

namespace app {

// Empties the pane and paints it black, ready for the first report line.
void PrepareReportPane(ui::RichEdit& pane);

// Appends the text as the pane's new last line in the given colour, scrolls it
// into view and puts the keyboard focus in the pane. Earlier lines keep their
// colours.
void AddReportLine(ui::RichEdit& pane, std::string text, support::Colour colour);

}  // namespace app

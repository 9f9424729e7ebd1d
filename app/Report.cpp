#include "app/Report.h"

namespace app {

void PrepareReportPane(ui::RichEdit& pane) {
  pane.Clear();
  pane.SetColor(support::clBlack);
}

void AddReportLine(ui::RichEdit& pane, std::string text, support::Colour colour) {
  pane.BeginUpdate();
  // The colour is set on an empty selection at the very end, so it applies to
  // the new text only.
  pane.MoveCaretToEnd();
  pane.SetSelectionColour(colour);
  pane.AppendLine(text);
  pane.EndUpdate();
  pane.ScrollCaretIntoView();
  pane.SetFocus();
}

}  // namespace app

#pragma once

#include <string>

#include "ui/Colour.h"

namespace ui {

// The operations of a rich-text pane that writing a coloured report needs.
// Free of any toolkit, so the report logic can run on an in-memory pane.
class TextPane {
 public:
  virtual ~TextPane() = default;

  virtual void Clear() = 0;
  virtual void SetColor(Colour background) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Puts the caret behind the last character with nothing selected.
  virtual void MoveCaretToEnd() = 0;
  // The colour of text inserted next at the caret.
  virtual void SetSelectionColour(Colour colour) = 0;
  // Adds the text as a line of its own at the end, in the selection colour,
  // even when the pane's last line was left unfinished; the caret ends behind it.
  virtual void AppendLine(const std::string& text) = 0;
  virtual void ScrollCaretIntoView() = 0;
  virtual void SetFocus() = 0;
};

}  // namespace ui

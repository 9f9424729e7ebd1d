#pragma once

#include <string>
#include <vector>

#include "traces/Traces.h"

namespace traces {

// The table of programs that change pictures, against which the software
// traces are matched: one pattern a line, matched case-insensitively as whole
// words wherever it stands in a name (see data/editors.txt, the table the
// program ships).
class EditorTable {
 public:
  // The table from a file's text. Throws std::runtime_error with a sentence
  // when the text is not a table: a line holding a control byte, or no
  // pattern at all.
  static EditorTable FromText(const std::string& text);
  // The table from a file; a file that cannot be read throws as above,
  // naming it.
  static EditorTable FromFile(const std::string& path);
  // The table the program was built with, the same as data/editors.txt.
  static const EditorTable& Shipped();

  // Whether the name holds one of the patterns as whole words.
  bool Names(const std::string& software) const;

 private:
  std::vector<std::string> patterns_;  // in lower case
};

// Sets `editor` of each software trace from the table.
void MarkEditors(std::vector<Trace>& traceList, const EditorTable& table);

}  // namespace traces

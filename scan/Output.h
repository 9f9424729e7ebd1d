#pragma once

#include <string>

#include "analysis/ImageAnalysis.h"
#include "scan/FileScan.h"

namespace scan {

// The lines that "Analyse image" writes into the report pane for the file,
// each ending in a line feed, the verdict line first and the indented detail
// under it, so that each file reads as one block; nothing for a file that
// could not be read. With `explain`, one indented line per trace the result
// holds follows. With `colour`, red lines are wrapped in the terminal's codes
// for red. The name and the traces' texts are shown as PrintableText shows
// them.
std::string ReportText(const FileResult& result, const std::string& needle,
                       const analysis::VerdictWording& wording, bool colour, bool explain = false);

// The result as one JSON object on one line, ending in a line feed, with a
// "traces" member when the traces were read. A path or a trace's text that is
// not valid UTF-8 is written with each stray run of bytes as U+FFFD, and its
// exact bytes follow in hexadecimal as "path_bytes" or "text_bytes".
// With `assessed`, an "assessment" member closes the object: the class and
// its reasons for a JPEG whose traces were read, null for a file that is not
// a JPEG or could not be read.
std::string ReportJson(const FileResult& result, bool assessed = false);

// The assessment's line for the report, indented as a trace's, ending in a
// line feed: "    assessment: CLASS (where: text; ...)".
std::string AssessmentLine(const traces::Assessment& assessment);

// The name of the file for a list of names: its bytes and a NUL with `nul`,
// else shown as PrintableText shows it and a line feed.
std::string NameLine(const std::string& path, bool nul);

// The text as a JSON string, quotes included; each stray run of bytes that is
// not valid UTF-8 becomes one U+FFFD.
std::string JsonString(const std::string& text);

bool IsValidUtf8(const std::string& text);

// The text with its control bytes (below 0x20, 0x7F, and U+0080 to U+009F in
// UTF-8) escaped, \n, \r and \t as such and the others as \xHH, so that a name
// can neither start a line of its own nor move the terminal's cursor.
std::string PrintableText(const std::string& text);

}  // namespace scan

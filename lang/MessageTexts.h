#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/LangCaptions.h"

namespace lang {

// The texts of the window's message boxes come from the program in English.
// The language file may carry them in each language as records whose name
// begins with this prefix ("EN MessagePreviewOpen The preview cannot open
// "%1": %2."); no component has such a name, so they bind to nothing and
// are never applied to the window.
inline constexpr char kMessageRecordPrefix[] = "Message";

// The message in the language (0 "EN", 1 "RU"): the first English message
// record whose text, trimmed, matches the message, %1 to %9 standing for any
// run of bytes, gives its name; the last record of that name in the language
// gives the text, trimmed, with the runs put in its %1 to %9. In English, and
// where no record matches or the record has no text in the language, the
// message stays as it is.
std::string TranslateMessage(const std::vector<LangCaptions>& table, const std::string& message,
                             std::int32_t language);

}  // namespace lang

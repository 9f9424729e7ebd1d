#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "lang/LangCaptions.h"

namespace lang {

// The longest caption the language file may give, in bytes; a longer line is
// cut there and stops the reading.
inline constexpr std::size_t kLongestCaption = 198;

// 0 for exactly "EN", 1 for exactly "RU". Anything else, letter case and
// surrounding blanks included, throws CustomException "Unknown language".
std::int32_t LanguageIndex(std::string code);

// The language file as a binary stream. A file that cannot be opened, or is no
// regular file (a folder, a pipe that would wait for a writer), gives a stream
// that has failed with its end flag clear. A file that cannot be read on ends
// where reading stops.
std::ifstream OpenLanguageFile(const std::string& fileName);

// The rest of the current line, without its line end (LF, or CR LF), and at
// most kLongestCaption bytes of it; a longer line leaves the stream failed with
// the rest of the line unread. Throws CustomException "End of file" when a read
// has already run into the end of the file; delivers "" once the stream has
// failed.
std::string ReadLine(std::istream& stream);

// Appends the records of the language file to `table`, in file order. Each
// record is a language code, a component name and the rest of that line as the
// caption, with the white space before it. A missing or malformed file throws
// CustomException ("Unknown language" or "End of file"); the records read
// before the failure stay in the table.
void LoadCaptions(std::string fileName, std::vector<LangCaptions>& table);

// The reading of LoadCaptions over a stream that is already open; the stream
// keeps the flags that the reading left. Words are read as `>>` reads them, in
// the classic locale that the reading gives the stream, so that they end at
// exactly the white space of IsWhiteSpace whatever the program's locale.
void ReadCaptions(std::istream& stream, std::vector<LangCaptions>& table);

}  // namespace lang

#include "lang/LanguageFile.h"

#include "support/CustomException.h"

namespace {

const char kUnknownLanguage[] = "Unknown language";

// 1 for a line feed, 2 for a carriage return and a line feed, 0 when no line
// ends here. A carriage return anywhere else is an ordinary byte of the line.
std::size_t LineEndLength(LangStream& stream) {
  const std::optional<std::uint8_t> byte = stream.Peek();
  if (byte == '\n') {
    return 1;
  }
  if (byte == '\r' && stream.Peek(1) == '\n') {
    return 2;
  }
  return 0;
}

}  // namespace

std::int32_t LanguageIndex(std::string code) {
  if (code == "EN") {
    return 0;
  }
  if (code == "RU") {
    return 1;
  }
  throw CustomException(kUnknownLanguage);
}

std::string ReadLine(LangStream& stream) {
  if (stream.End()) {
    throw CustomException(EndOfFileText);
  }
  if (stream.Failed()) {
    return {};
  }
  std::string line;
  bool consumed = false;
  while (true) {
    if (const std::size_t lineEnd = LineEndLength(stream); lineEnd > 0) {
      stream.Skip(lineEnd);
      consumed = true;
      break;
    }
    const std::optional<std::uint8_t> byte = stream.Peek();
    if (!byte) {
      stream.SetEnd();
      break;
    }
    // The byte that does not fit stays unread with the rest of its line, so
    // the next word read delivers nothing.
    if (line.size() == kLongestCaption) {
      stream.SetFailed();
      break;
    }
    line.push_back(static_cast<char>(*byte));
    stream.Skip();
    consumed = true;
  }
  if (!consumed) {
    stream.SetFailed();
  }
  return line;
}

void LoadCaptions(std::string fileName, std::vector<LangCaptions>& table) {
  LangStream stream(fileName);
  ReadCaptions(stream, table);
}

void ReadCaptions(LangStream& stream, std::vector<LangCaptions>& table) {
  while (!stream.End()) {
    const std::string code = stream.ReadWord();
    // A last code that nothing follows is dropped without a word.
    if (stream.End()) {
      break;
    }
    const std::string name = stream.ReadWord();
    LangCaptions record;
    record.language = LanguageIndex(code);
    record.name = name;
    record.caption = ReadLine(stream);
    table.push_back(record);
  }
}

#include "lang/LanguageFile.h"

#include <filesystem>
#include <locale>
#include <system_error>

#include "support/CustomException.h"

namespace lang {

namespace {

const char kUnknownLanguage[] = "Unknown language";

constexpr int kEnd = std::istream::traits_type::eof();

}  // namespace

std::int32_t LanguageIndex(std::string code) {
  if (code == "EN") {
    return 0;
  }
  if (code == "RU") {
    return 1;
  }
  throw support::CustomException(kUnknownLanguage);
}

std::ifstream OpenLanguageFile(const std::string& fileName) {
  std::ifstream stream;
  std::error_code error;
  if (std::filesystem::is_regular_file(fileName, error)) {
    stream.open(fileName, std::ios::binary);
  } else {
    stream.setstate(std::ios::failbit);
  }
  return stream;
}

std::string ReadLine(std::istream& stream) {
  if (stream.eof()) {
    throw support::CustomException(support::EndOfFileText);
  }
  if (stream.fail()) {
    return {};
  }
  std::string line;
  bool consumed = false;
  while (true) {
    // Peeking at the end sets the end flag, as a read that runs into it does.
    int byte = stream.peek();
    if (byte == kEnd) {
      break;
    }
    if (byte == '\n') {
      stream.get();
      consumed = true;
      break;
    }
    if (byte == '\r') {
      // A carriage return ends the line only before a line feed; anywhere
      // else it is an ordinary byte of the line.
      stream.get();
      if (stream.peek() == '\n') {
        stream.get();
        consumed = true;
        break;
      }
      stream.clear(stream.rdstate() & ~std::ios::eofbit);
      stream.unget();
    }
    // The byte that does not fit stays unread with the rest of its line, so
    // the next word read delivers nothing.
    if (line.size() == kLongestCaption) {
      stream.setstate(std::ios::failbit);
      break;
    }
    byte = stream.get();
    line.push_back(static_cast<char>(byte));
    consumed = true;
  }
  if (!consumed) {
    stream.setstate(std::ios::failbit);
  }
  return line;
}

void LoadCaptions(std::string fileName, std::vector<LangCaptions>& table) {
  std::ifstream stream = OpenLanguageFile(fileName);
  ReadCaptions(stream, table);
}

void ReadCaptions(std::istream& stream, std::vector<LangCaptions>& table) {
  stream.imbue(std::locale::classic());
  while (!stream.eof()) {
    std::string code;
    stream >> code;
    // A last code that nothing follows is dropped without a word.
    if (stream.eof()) {
      break;
    }
    std::string name;
    stream >> name;
    LangCaptions record;
    record.language = LanguageIndex(code);
    record.name = name;
    record.caption = ReadLine(stream);
    table.push_back(record);
  }
}

}  // namespace lang

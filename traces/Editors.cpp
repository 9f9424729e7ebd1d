#include "traces/Editors.h"

#include <bitset>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace traces {

namespace {

// A table is a short list; a file far larger than one is something else.
constexpr std::size_t kLargestTable = 1 << 20;

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Letters and digits make words; UTF-8's bytes beyond ASCII count as letters,
// so that a pattern never matches inside a word of another script either.
bool InWord(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || byte >= 0x80;
}

std::string Trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return std::string();
  }
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Made by the build from data/editors.txt; see ShippedEditors.cpp.in.
namespace detail {
extern const char kShippedEditorTable[];
}

EditorTable EditorTable::FromText(const std::string& text) {
  EditorTable table;
  std::istringstream lines(text);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string pattern = Trimmed(line);
    if (pattern.empty() || pattern[0] == '#') {
      continue;
    }
    for (const char c : pattern) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        throw std::runtime_error("line " + std::to_string(number) + " holds a control byte");
      }
    }
    std::string lowered;
    for (const char c : pattern) {
      lowered += Lower(c);
    }
    table.patterns_.push_back(lowered);
  }
  if (table.patterns_.empty()) {
    throw std::runtime_error("it names no program");
  }
  return table;
}

EditorTable EditorTable::FromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("the editor table \"" + path + "\" cannot be opened.");
  }
  std::string text;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (text.size() > kLargestTable) {
      throw std::runtime_error("the editor table \"" + path + "\" is larger than 1 MiB.");
    }
  }
  if (file.bad()) {
    throw std::runtime_error("the editor table \"" + path + "\" cannot be read.");
  }
  try {
    return FromText(text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("the editor table \"" + path + "\" cannot be used: " + error.what() +
                             ".");
  }
}

const EditorTable& EditorTable::Shipped() {
  static const EditorTable table = FromText(detail::kShippedEditorTable);
  return table;
}

bool EditorTable::Names(const std::string& software) const {
  std::string name;
  name.reserve(software.size());
  // A pattern whose first letter the name lacks is passed over without a
  // search: most of the table's names share no letter with a camera's.
  std::bitset<256> present;
  for (const char c : software) {
    name += Lower(c);
    present.set(static_cast<unsigned char>(name.back()));
  }
  for (const std::string& pattern : patterns_) {
    if (!present.test(static_cast<unsigned char>(pattern.front()))) {
      continue;
    }
    for (std::size_t at = name.find(pattern); at != std::string::npos;
         at = name.find(pattern, at + 1)) {
      const std::size_t end = at + pattern.size();
      const bool startsWord = at == 0 || !InWord(name[at - 1]) || !InWord(pattern.front());
      const bool endsWord = end == name.size() || !InWord(name[end]) || !InWord(pattern.back());
      if (startsWord && endsWord) {
        return true;
      }
    }
  }
  return false;
}

void MarkEditors(std::vector<Trace>& traceList, const EditorTable& table) {
  for (Trace& trace : traceList) {
    if (trace.kind == "software") {
      trace.editor = table.Names(trace.text);
    }
  }
}

}  // namespace traces

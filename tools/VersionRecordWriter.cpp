/*
 * Turns a version description into the bytes of a version record, and those bytes into C++ source.
 * ParseDescription fills a Description line by line; WriteRecord arranges it as a tree of nodes
 * and serialises the tree from the leaves up; RecordSource prints the result as an array placed in
 * a named linker section. Errors leave as exceptions, so no partial result is returned, and those
 * from parsing name the line.
 */
#include "tools/VersionRecordWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace version_record_tool {

namespace {

using version_record::FixedVersionInfo;
using Bytes = std::vector<std::uint8_t>;

// Does not return, so callers need no code after it to stop.
[[noreturn]] void Fail(int lineNumber, const std::string& why) {
  throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + why);
}

// Returns a value from 0 to largest, so callers can narrow the result to the width they passed as
// the limit.
std::uint64_t ParseNumber(int lineNumber, const std::string& text, std::uint64_t largest) {
  // strtoull would take a minus sign and wrap the number round.
  if (text.empty() || text[0] == '-' || text[0] == '+') {
    Fail(lineNumber, "\"" + text + "\" is not a number");
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x0419" is hex, "1251" decimal, and a leading zero means octal, so
  // "010" is 8.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // end must have reached the terminating zero, or text such as "12ab" would pass as 12.
  if (errno != 0 || *end != '\0' || value > largest) {
    Fail(lineNumber, "\"" + text + "\" is not a number up to " + std::to_string(largest));
  }
  return value;
}

// "a.b.c.d" as the two words (a << 16 | b, c << 16 | d).
std::pair<std::uint32_t, std::uint32_t> ParseVersion(int lineNumber, const std::string& text) {
  std::uint32_t parts[4] = {};
  std::istringstream in(text);
  std::string part;
  int count = 0;
  while (std::getline(in, part, '.')) {
    // Tested before the store, so a fifth number cannot be written past the array.
    if (count == 4) {
      Fail(lineNumber, "a version has four numbers");
    }
    parts[count++] = static_cast<std::uint32_t>(ParseNumber(lineNumber, part, 0xFFFF));
  }
  if (count != 4) {
    Fail(lineNumber, "a version has four numbers");
  }
  return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// Keys become parts of a backslash path, so they can hold neither a backslash
// nor a zero byte, and cannot be empty.
void CheckKey(int lineNumber, const std::string& key) {
  if (key.empty() || key.find('\\') != std::string::npos || key.find('\0') != std::string::npos) {
    Fail(lineNumber, "\"" + key + "\" cannot be a key");
  }
}

// Finds the table or adds it at the end, so lines for one table gather in it even when others
// stand between them, and tables keep the order of their first mention. The reference holds only
// until another table is added.
StringTable& TableNamed(Description& description, const std::string& name) {
  for (StringTable& table : description.tables) {
    if (table.name == name) {
      return table;
    }
  }
  description.tables.push_back(StringTable{name, {}});
  return description.tables.back();
}

// For "041904E3 ProductName=Tessaroll" the blank is at 8 and the equals sign at 20, so the key is
// the 11 characters from 9. A repeated key is added again and does not replace the first.
void ParseString(int lineNumber, const std::string& rest, Description& description) {
  const std::size_t space = rest.find(' ');
  // The search begins at the blank and stops at the first equals sign, so the value may itself
  // contain blanks and equals signs, or be empty.
  const std::size_t equals = rest.find('=', space == std::string::npos ? 0 : space);
  if (space == std::string::npos || equals == std::string::npos) {
    Fail(lineNumber, "a string is written: string TABLE Key=Value");
  }
  const std::string table = rest.substr(0, space);
  const std::string key = rest.substr(space + 1, equals - space - 1);
  CheckKey(lineNumber, table);
  CheckKey(lineNumber, key);
  TableNamed(description, table).strings.emplace_back(key, rest.substr(equals + 1));
}

// An empty rest gives an empty list. The description then still has a translation, which Tree
// writes as a node with no value, unlike a description with no translation line.
std::vector<std::uint16_t> ParseWords(int lineNumber, const std::string& rest) {
  std::vector<std::uint16_t> words;
  std::istringstream in(rest);
  std::string word;
  while (in >> word) {
    words.push_back(static_cast<std::uint16_t>(ParseNumber(lineNumber, word, 0xFFFF)));
  }
  return words;
}

// A later line replaces an earlier one of the same name, except for strings, which add up. Nothing
// is trimmed, so a line that starts with a blank has an empty name and is refused.
void ParseLine(int lineNumber, const std::string& line, Description& description) {
  const std::size_t space = line.find(' ');
  const std::string name = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  FixedVersionInfo& fixed = description.fixed;
  if (name == "file_version") {
    std::tie(fixed.fileVersionHigh, fixed.fileVersionLow) = ParseVersion(lineNumber, rest);
  } else if (name == "product_version") {
    std::tie(fixed.productVersionHigh, fixed.productVersionLow) = ParseVersion(lineNumber, rest);
  } else if (name == "file_flags_mask") {
    fixed.fileFlagsMask = static_cast<std::uint32_t>(ParseNumber(lineNumber, rest, 0xFFFFFFFF));
  } else if (name == "file_flags") {
    fixed.fileFlags = static_cast<std::uint32_t>(ParseNumber(lineNumber, rest, 0xFFFFFFFF));
  } else if (name == "file_os") {
    fixed.fileOs = static_cast<std::uint32_t>(ParseNumber(lineNumber, rest, 0xFFFFFFFF));
  } else if (name == "file_type") {
    fixed.fileType = static_cast<std::uint32_t>(ParseNumber(lineNumber, rest, 0xFFFFFFFF));
  } else if (name == "translation") {
    description.translation = ParseWords(lineNumber, rest);
  } else if (name == "string") {
    ParseString(lineNumber, rest, description);
  } else {
    Fail(lineNumber, "unknown entry \"" + name + "\"");
  }
}

// A node of the record before it is written out.
struct Node {
  std::string key;
  std::uint16_t type = version_record::kBinaryValue;
  Bytes value;
  std::vector<Node> children;
};

// Writes the low byte first and drops whatever lies above 16 bits: 0x0419 becomes 19 04.
void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so all four bytes run from lowest to highest: 0x00020003 becomes 03 00
// 02 00.
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Thirteen words, 52 bytes. Their order here is their order in the record, so a reader must expect
// the same one.
Bytes FixedValue(const FixedVersionInfo& fixed) {
  Bytes value;
  for (std::uint32_t word :
       {fixed.signature, fixed.structureVersion, fixed.fileVersionHigh, fixed.fileVersionLow,
        fixed.productVersionHigh, fixed.productVersionLow, fixed.fileFlagsMask, fixed.fileFlags,
        fixed.fileOs, fixed.fileType, fixed.fileSubtype, fixed.fileDateHigh, fixed.fileDateLow}) {
    Put32(value, word);
  }
  return value;
}

Node TextNode(const std::string& key, const std::string& text) {
  Node node{key, version_record::kTextValue, Bytes(text.begin(), text.end()), {}};
  // The zero belongs to the value and counts in its size, so an empty text is one byte long and
  // not a node without a value.
  node.value.push_back(0);
  return node;
}

// The fixed numbers are the value of the root itself. The branch for strings or for the
// translation is left out altogether when the description has none, so that looking up the branch
// fails too.
Node Tree(const Description& description) {
  Node root{
      version_record::kRootKey, version_record::kBinaryValue, FixedValue(description.fixed), {}};
  if (!description.tables.empty()) {
    Node strings{version_record::kStringFileInfoKey, version_record::kBinaryValue, {}, {}};
    for (const StringTable& table : description.tables) {
      Node tableNode{table.name, version_record::kBinaryValue, {}, {}};
      for (const auto& [key, text] : table.strings) {
        tableNode.children.push_back(TextNode(key, text));
      }
      strings.children.push_back(std::move(tableNode));
    }
    root.children.push_back(std::move(strings));
  }
  if (description.translation) {
    Node translation{version_record::kTranslationKey, version_record::kBinaryValue, {}, {}};
    for (std::uint16_t word : *description.translation) {
      Put16(translation.value, word);
    }
    Node variables{version_record::kVarFileInfoKey, version_record::kBinaryValue, {}, {}};
    variables.children.push_back(std::move(translation));
    root.children.push_back(std::move(variables));
  }
  return root;
}

// The children are serialised first because the header at the front gives the length of the whole
// node, children included. After 12 bytes of header come the key with its zero, the value and the
// children, with no padding between them.
Bytes Serialise(const Node& node) {
  Bytes children;
  for (const Node& child : node.children) {
    const Bytes bytes = Serialise(child);
    children.insert(children.end(), bytes.begin(), bytes.end());
  }
  const std::size_t keyLength = node.key.size() + 1;
  const std::size_t length =
      version_record::kNodeHeaderSize + keyLength + node.value.size() + children.size();
  // Tested before the length is narrowed to 32 bits. The inner nodes are checked first, on the way
  // back up.
  if (length > version_record::kMaxRecordSize) {
    throw std::length_error("the version record would be larger than " +
                            std::to_string(version_record::kMaxRecordSize) + " bytes");
  }
  Bytes out;
  Put32(out, static_cast<std::uint32_t>(length));
  Put32(out, static_cast<std::uint32_t>(node.value.size()));
  Put16(out, node.type);
  Put16(out, static_cast<std::uint32_t>(keyLength));
  out.insert(out.end(), node.key.begin(), node.key.end());
  out.push_back(0);
  out.insert(out.end(), node.value.begin(), node.value.end());
  out.insert(out.end(), children.begin(), children.end());
  return out;
}

}  // namespace

Description ParseDescription(std::istream& in) {
  Description description;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    // Comments and empty lines count too, so the number in a message matches the line in an
    // editor.
    ++lineNumber;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    ParseLine(lineNumber, line, description);
  }
  return description;
}

std::vector<std::uint8_t> WriteRecord(const Description& description) {
  return Serialise(Tree(description));
}

std::string RecordSource(const std::vector<std::uint8_t>& record, const std::string& origin) {
  std::string source =
      "// Written by the build from " + origin +
      "; change that, not this.\n"
      "// The program reads these bytes in place, through the bounds the linker\n"
      "// gives their section, so no code names them: they are marked to outlive\n"
      "// link-time optimisation and the linker's garbage collection.\n\n"
      "[[gnu::section(\"" +
      std::string(version_record::kSectionName) +
      "\"), gnu::used, gnu::retain]] static const unsigned char kVersionRecord[] = {";
  for (std::size_t i = 0; i < record.size(); ++i) {
    // "0x2C," and its terminating zero take six bytes, so the buffer has room.
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X,", record[i]);
    // Twelve bytes to a row; index 0 also starts one, which takes the first byte off the line with
    // the brace. The comma after the last byte is allowed in an initialiser.
    source += (i % 12 == 0) ? "\n    " : " ";
    source += byte;
  }
  source += "\n};\n";
  return source;
}

}  // namespace version_record_tool

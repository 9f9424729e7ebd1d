/*
 * Reads a version record kept in an ELF section as a tree of nodes, each a header, a
 * zero-terminated key, a value and then child nodes. The calls build on one another:
 * VersionInfoSize tells how large a block to provide, GetVersionInfo copies the record into it and
 * checks the root's length, QueryVersionValue follows a backslash path from the root, and
 * ReadFixedVersionInfo decodes a value into fields. Queries are not told the block's size, so they
 * depend on GetVersionInfo having returned true. No exception leaves these calls; failures become
 * 0 or false.
 */
#include "os/VersionInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "os/ElfSection.h"
#include "os/File.h"

namespace os {

namespace {

using namespace version_record;

// Built byte by byte, so neither the host's byte order nor alignment matters; the casts come first
// so that a high top byte is not shifted into an int's sign bit.
std::uint32_t Little32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t Little16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::optional<FileRange> FindRecord(InputFile& file) {
  const std::optional<FileRange> section = FindElfSection(file, kSectionName);
  // The lower limit makes sure the root's header can be read once copied; the upper one bounds
  // what a caller is asked to allocate.
  if (!section || section->size < kNodeHeaderSize || section->size > kMaxRecordSize) {
    return std::nullopt;
  }
  return section;
}

// One node of the record, known to lie wholly inside the bytes it was read
// from, with its key and value inside it.
struct Node {
  const std::uint8_t* begin = nullptr;
  std::uint32_t length = 0;
  std::uint32_t valueLength = 0;
  std::uint16_t type = kBinaryValue;
  std::uint16_t keyLength = 0;

  const std::uint8_t* End() const { return begin + length; }
  std::string_view Key() const {
    return std::string_view(reinterpret_cast<const char*>(begin + kNodeHeaderSize), keyLength - 1u);
  }
  const std::uint8_t* Value() const { return begin + kNodeHeaderSize + keyLength; }
  const std::uint8_t* Children() const { return Value() + valueLength; }
};

bool EndsInsideWithZero(const std::uint8_t* bytes, std::size_t size) {
  return size > 0 && std::memchr(bytes, 0, size) != nullptr;
}

// The node at `at`, when it and everything it claims to hold lie before `end`.
std::optional<Node> NodeAt(const std::uint8_t* at, const std::uint8_t* end) {
  const std::size_t room = static_cast<std::size_t>(end - at);
  if (room < kNodeHeaderSize) {
    return std::nullopt;
  }
  Node node;
  node.begin = at;
  node.length = Little32(at + kNodeLengthOffset);
  node.valueLength = Little32(at + kNodeValueLengthOffset);
  node.type = Little16(at + kNodeTypeOffset);
  node.keyLength = Little16(at + kNodeKeyLengthOffset);
  if (node.length < kNodeHeaderSize || node.length > room) {
    return std::nullopt;
  }
  // Each part is checked by subtraction against what the parts before it leave, so no sum can
  // overflow. With 20 bytes after the header and a key of 8, a value of 12 passes and one of 13
  // fails.
  const std::size_t afterHeader = node.length - kNodeHeaderSize;
  if (node.keyLength == 0 || node.keyLength > afterHeader ||
      at[kNodeHeaderSize + node.keyLength - 1u] != 0) {
    return std::nullopt;
  }
  if (node.valueLength > afterHeader - node.keyLength) {
    return std::nullopt;
  }
  if (node.type == kTextValue && !EndsInsideWithZero(node.Value(), node.valueLength)) {
    return std::nullopt;
  }
  return node;
}

std::optional<Node> FindChild(const Node& parent, std::string_view key) {
  const std::uint8_t* at = parent.Children();
  while (at < parent.End()) {
    const std::optional<Node> child = NodeAt(at, parent.End());
    // A malformed child ends the search, since without a valid length the next sibling cannot be
    // found.
    if (!child) {
      return std::nullopt;
    }
    if (child->Key() == key) {
      return child;
    }
    // Siblings follow one another without padding, and a node is at least a header long, so this
    // moves forward each time.
    at = child->End();
  }
  return std::nullopt;
}

// The next key of a path, skipping the backslashes before it; empty at the end.
std::string_view NextKey(std::string_view& path) {
  const std::size_t start = path.find_first_not_of('\\');
  if (start == std::string_view::npos) {
    path = std::string_view();
    return path;
  }
  path.remove_prefix(start);
  // find gives npos for the last key, and min turns that into the rest of the path. From "\A\B"
  // the key is "A" and "\B" remains.
  const std::size_t stop = std::min(path.find('\\'), path.size());
  const std::string_view key = path.substr(0, stop);
  path.remove_prefix(stop);
  return key;
}

}  // namespace

std::size_t VersionInfoSize(const std::string& path) noexcept {
  try {
    InputFile file(path);
    const std::optional<FileRange> record = FindRecord(file);
    return record ? static_cast<std::size_t>(record->size) : 0;
  } catch (...) {
    return 0;
  }
}

bool GetVersionInfo(const std::string& path, std::size_t size, void* block) noexcept {
  try {
    if (block == nullptr) {
      return false;
    }
    InputFile file(path);
    const std::optional<FileRange> record = FindRecord(file);
    if (!record || record->size > size) {
      return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(block);
    const auto recordSize = static_cast<std::size_t>(record->size);
    // The copy goes straight into the caller's block, so its contents may have changed even when
    // false is returned.
    if (file.ReadAt(record->offset, bytes, recordSize) != recordSize) {
      return false;
    }
    // Queries take the root's length as the end of the block, so it must not
    // claim more than was copied.
    const std::uint32_t rootLength = Little32(bytes + kNodeLengthOffset);
    return rootLength >= kNodeHeaderSize && rootLength <= recordSize;
  } catch (...) {
    return false;
  }
}

bool QueryVersionValue(const void* block, const std::string& subBlock, const void*& value,
                       std::size_t& length) noexcept {
  if (block == nullptr) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::optional<Node> node = NodeAt(bytes, bytes + Little32(bytes + kNodeLengthOffset));
  std::string_view path = subBlock;
  // An empty path, or one of backslashes alone, leaves the root itself as the answer.
  for (std::string_view key = NextKey(path); node && !key.empty(); key = NextKey(path)) {
    node = FindChild(*node, key);
  }
  if (!node) {
    return false;
  }
  // Points into the block, so it is valid only as long as the block is; on failure both outputs
  // stay untouched.
  value = node->Value();
  length = node->valueLength;
  return true;
}

bool ReadFixedVersionInfo(const void* value, std::size_t length,
                          version_record::FixedVersionInfo& info) noexcept {
  if (value == nullptr || length < FixedVersionInfo::kSize) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  // The order here is the order in the record; the assertion below ties these 13 fields of 4 bytes
  // to a structure of 52.
  std::uint32_t* const fields[] = {
      &info.signature,      &info.structureVersion,   &info.fileVersionHigh,
      &info.fileVersionLow, &info.productVersionHigh, &info.productVersionLow,
      &info.fileFlagsMask,  &info.fileFlags,          &info.fileOs,
      &info.fileType,       &info.fileSubtype,        &info.fileDateHigh,
      &info.fileDateLow,
  };
  static_assert(std::size(fields) * 4 == FixedVersionInfo::kSize);
  for (std::uint32_t* field : fields) {
    *field = Little32(bytes);
    bytes += 4;
  }
  return true;
}

}  // namespace os

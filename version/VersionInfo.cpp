#include "version/VersionInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

// The bounds of the record's section, which the linker provides because the
// section's name is a C identifier. Weak, so that a program linked without a
// record (a fuzz target, a benchmark) finds both null and so no record.
extern "C" {
extern const std::uint8_t __start_tessaroll_version[] __attribute__((weak, visibility("hidden")));
extern const std::uint8_t __stop_tessaroll_version[] __attribute__((weak, visibility("hidden")));
}

namespace version_record {

namespace {

static_assert(std::string_view(kSectionName) == "tessaroll_version",
              "the symbols above are named after the section");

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
  node.length = Little(at + kNodeLengthOffset, 4);
  node.valueLength = Little(at + kNodeValueLengthOffset, 4);
  node.type = static_cast<std::uint16_t>(Little(at + kNodeTypeOffset, 2));
  node.keyLength = static_cast<std::uint16_t>(Little(at + kNodeKeyLengthOffset, 2));
  if (node.length < kNodeHeaderSize || node.length > room) {
    return std::nullopt;
  }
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
    if (!child) {
      return std::nullopt;
    }
    if (child->Key() == key) {
      return child;
    }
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
  const std::size_t stop = std::min(path.find('\\'), path.size());
  const std::string_view key = path.substr(0, stop);
  path.remove_prefix(stop);
  return key;
}

}  // namespace

RecordBytes OwnRecord() noexcept {
  if (__start_tessaroll_version == nullptr || __stop_tessaroll_version == nullptr) {
    return {};
  }
  return {__start_tessaroll_version,
          static_cast<std::size_t>(__stop_tessaroll_version - __start_tessaroll_version)};
}

std::size_t VersionInfoSize(RecordBytes record) noexcept {
  if (record.data == nullptr || record.size < kNodeHeaderSize || record.size > kMaxRecordSize) {
    return 0;
  }
  return record.size;
}

bool GetVersionInfo(RecordBytes record, std::size_t size, void* block) noexcept {
  const std::size_t recordSize = VersionInfoSize(record);
  if (block == nullptr || recordSize == 0 || recordSize > size) {
    return false;
  }
  std::memcpy(block, record.data, recordSize);
  // Queries take the root's length as the end of the block, so it must not
  // claim more than was copied.
  const std::uint32_t rootLength = Little(record.data + kNodeLengthOffset, 4);
  return rootLength >= kNodeHeaderSize && rootLength <= recordSize;
}

bool QueryVersionValue(const void* block, const std::string& subBlock, const void*& value,
                       std::size_t& length) noexcept {
  if (block == nullptr) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::optional<Node> node = NodeAt(bytes, bytes + Little(bytes + kNodeLengthOffset, 4));
  std::string_view path = subBlock;
  for (std::string_view key = NextKey(path); node && !key.empty(); key = NextKey(path)) {
    node = FindChild(*node, key);
  }
  if (!node) {
    return false;
  }
  value = node->Value();
  length = node->valueLength;
  return true;
}

bool ReadFixedVersionInfo(const void* value, std::size_t length, FixedVersionInfo& info) noexcept {
  if (value == nullptr || length < FixedVersionInfo::kSize) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  std::uint32_t* const fields[] = {
      &info.signature,      &info.structureVersion,   &info.fileVersionHigh,
      &info.fileVersionLow, &info.productVersionHigh, &info.productVersionLow,
      &info.fileFlagsMask,  &info.fileFlags,          &info.fileOs,
      &info.fileType,       &info.fileSubtype,        &info.fileDateHigh,
      &info.fileDateLow,
  };
  static_assert(std::size(fields) * 4 == FixedVersionInfo::kSize);
  for (std::uint32_t* field : fields) {
    *field = Little(bytes, 4);
    bytes += 4;
  }
  return true;
}

std::uint32_t Little(const void* bytes, int size) noexcept {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | at[i];
  }
  return value;
}

}  // namespace version_record

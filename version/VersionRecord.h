#pragma once

// The layout of the version record that our executables carry in a section of
// their own, so that a program can read its name, version and maker the way a
// Windows program reads its version resource. The section stays in the file,
// where `readelf -x tessaroll_version` shows it, and is loaded with the
// program, which reads it in place.
//
// The record is a tree of nodes; all numbers are little-endian, whatever the
// machine's byte order, and nothing is padded. A node is:
//
//   offset  size         field
//   0       4            length        the whole node: header, key, value and children
//   4       4            valueLength   bytes of the value
//   8       2            type          kBinaryValue or kTextValue
//   10      2            keyLength     bytes of the key, its terminating zero included
//   12      keyLength    key           narrow text ending in a zero byte
//   ...     valueLength  value         for a text: narrow text ending in a zero byte
//   ...                  children      nodes, one after the other, up to `length`
//
// The record itself is one node, the root, whose value is the fixed version
// information below and whose children are:
//
//   "StringFileInfo"        no value
//     "041904E3"            one string table per language and code page: the
//                           language identifier and then the code page, each as
//                           four upper-case hexadecimal digits; no value
//       "ProductName"       a text; likewise every other key of the table
//   "VarFileInfo"           no value
//     "Translation"         an array of (language identifier, code page) pairs
//                           of 16-bit words
//
// A value is found by its path of keys below the root, written with
// backslashes: "\StringFileInfo\041904E3\ProductName", "\VarFileInfo\Translation";
// "\" alone names the root and so the fixed version information.

#include <cstddef>
#include <cstdint>

namespace version_record {

// The section that holds the record. Its name is a C identifier, so that the
// linker marks its bounds with __start_ and __stop_ symbols of that name.
inline constexpr const char kSectionName[] = "tessaroll_version";

// A version record is small; a section that claims more is not one.
inline constexpr std::size_t kMaxRecordSize = 64 * 1024;

inline constexpr std::size_t kNodeLengthOffset = 0;
inline constexpr std::size_t kNodeValueLengthOffset = 4;
inline constexpr std::size_t kNodeTypeOffset = 8;
inline constexpr std::size_t kNodeKeyLengthOffset = 10;
inline constexpr std::size_t kNodeHeaderSize = 12;

inline constexpr std::uint16_t kBinaryValue = 0;
inline constexpr std::uint16_t kTextValue = 1;

inline constexpr const char kRootKey[] = "VERSION_INFO";
inline constexpr const char kStringFileInfoKey[] = "StringFileInfo";
inline constexpr const char kVarFileInfoKey[] = "VarFileInfo";
inline constexpr const char kTranslationKey[] = "Translation";

// The root's value: thirteen 32-bit words in this order. A version a.b.c.d is
// held as (a << 16 | b, c << 16 | d).
struct FixedVersionInfo {
  static constexpr std::uint32_t kSignature = 0xFEEF04BD;
  static constexpr std::uint32_t kStructureVersion = 0x00010000;
  static constexpr std::size_t kSize = 13 * 4;

  std::uint32_t signature = kSignature;
  std::uint32_t structureVersion = kStructureVersion;
  std::uint32_t fileVersionHigh = 0;
  std::uint32_t fileVersionLow = 0;
  std::uint32_t productVersionHigh = 0;
  std::uint32_t productVersionLow = 0;
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOs = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateHigh = 0;
  std::uint32_t fileDateLow = 0;
};

}  // namespace version_record

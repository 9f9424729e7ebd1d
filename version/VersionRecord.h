#pragma once

// The program's version record: its name, version and maker, kept as constant
// tables that the build writes into each program (version/OwnRecord.cpp.in),
// and looked up by path the way a Windows program looks up its version
// resource: "\StringFileInfo\041904E3\ProductName", "\VarFileInfo\Translation",
// "\" for the fixed version information.

#include <cstddef>
#include <cstdint>
#include <string>

namespace version {

// A run of constant entries: the generated tables are arrays, the tests' are
// vectors.
template <typename T>
struct Table {
  const T* items = nullptr;
  std::size_t size = 0;

  const T* begin() const { return items; }
  const T* end() const { return items + size; }
};

// The numbers of the record's fixed part. A version a.b.c.d is held as
// (a << 16 | b, c << 16 | d).
struct FixedVersionInfo {
  static constexpr std::uint32_t kSignature = 0xFEEF04BD;
  static constexpr std::uint32_t kStructureVersion = 0x00010000;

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

// One entry of a string table; `text` ends in a zero byte.
struct VersionString {
  const char* key;
  const char* text;
};

// The strings of one language and code page, named by both as eight
// upper-case hexadecimal digits ("041904E3").
struct StringTable {
  const char* name;
  Table<VersionString> strings;
};

struct VersionRecord {
  FixedVersionInfo fixed;
  // (language, code page) pairs of 16-bit words, as a table of words so that
  // a record may hold a cut one. Without it the record has no "VarFileInfo".
  bool hasTranslation = false;
  Table<std::uint16_t> translation;
  Table<StringTable> tables;
};

// The record that the build gave the running program; null for a program
// built without one (a fuzz target, a benchmark).
const VersionRecord* OwnRecord() noexcept;

// Finds the value at `path` in `record`. When it is there, `value` points at
// it and `length` is its size in bytes: a text's counts its terminating zero,
// the translation's two bytes a word; a table or a folder of tables is found
// with no value. Keys match byte for byte; repeated backslashes count as one.
bool QueryVersionValue(const VersionRecord& record, const std::string& path, const void*& value,
                       std::size_t& length) noexcept;

}  // namespace version

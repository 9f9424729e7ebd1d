#pragma once

// Writes the version record of version/VersionRecord.h from a description that the
// build makes out of its own settings, one line each:
//
//   file_version 0.9.0.40          four numbers up to 65535
//   product_version 0.9.0.40
//   file_flags_mask 0x3F           decimal, or hexadecimal after 0x
//   file_flags 0
//   file_os 0x4
//   file_type 0x1
//   translation 0x0419 1251        16-bit words, normally pairs; the line may
//                                  be left out, and then so is "VarFileInfo"
//   string 041904E3 Key=Value      one entry of a string table; the value runs
//                                  to the end of the line and may be empty
//
// Blank lines and lines starting with '#' are skipped.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "version/VersionRecord.h"

namespace version_record_tool {

struct StringTable {
  std::string name;
  std::vector<std::pair<std::string, std::string>> strings;
};

struct Description {
  version_record::FixedVersionInfo fixed;
  std::optional<std::vector<std::uint16_t>> translation;
  std::vector<StringTable> tables;  // in the order of their first entry
};

// Throws std::runtime_error naming the line that cannot be read.
Description ParseDescription(std::istream& in);

// Throws std::length_error when the record would outgrow its limit.
std::vector<std::uint8_t> WriteRecord(const Description& description);

// A C++ source file that puts `record` into the record's section of the
// executable it is linked into. `origin` names the description in its heading.
std::string RecordSource(const std::vector<std::uint8_t>& record, const std::string& origin);

}  // namespace version_record_tool

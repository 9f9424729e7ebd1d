#pragma once

// The version record (laid out as version/VersionRecord.h says), read the way
// Windows programs read their version resource: ask for its size, copy it into
// a block, then look values up in the block by path. The record of the running
// program is the one linked into it; any other bytes may be handed in as well,
// so nothing here reads outside the bytes it is given, and nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>

#include "version/VersionRecord.h"

namespace version_record {

// A record's bytes where they lie.
struct RecordBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The record that the build linked into the running program, read in place;
// empty when the program was linked without one.
RecordBytes OwnRecord() noexcept;

// The size in bytes of the record; 0 when there is none, or when its bytes are
// too few or too many to be one.
std::size_t VersionInfoSize(RecordBytes record) noexcept;

// Copies the record into `block`, which holds `size` bytes. False when there is
// no record, when it does not fit into `size` bytes, or when its root node
// claims more bytes than the record has.
bool GetVersionInfo(RecordBytes record, std::size_t size, void* block) noexcept;

// Finds the value at `subBlock` ("\VarFileInfo\Translation",
// "\StringFileInfo\041904E3\ProductName", "\" for the fixed version
// information) in a block filled by GetVersionInfo. When it is there, `value`
// points at it inside the block and `length` is its size in bytes; a text's
// value ends in a zero byte within that size. Keys match byte for byte; a
// malformed node ends the search there, as if the value were missing.
bool QueryVersionValue(const void* block, const std::string& subBlock, const void*& value,
                       std::size_t& length) noexcept;

// Decodes the value at "\". False when it is too short to be one.
bool ReadFixedVersionInfo(const void* value, std::size_t length, FixedVersionInfo& info) noexcept;

// The record's numbers are little-endian whatever the machine: `size` bytes
// (at most 4) from `bytes`.
std::uint32_t Little(const void* bytes, int size) noexcept;

}  // namespace version_record

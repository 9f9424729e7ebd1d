#pragma once

// The version record of an executable file (laid out as os/VersionRecord.h
// says), read the way Windows programs read their version resource: ask for its
// size, copy it into a block, then look values up in the block by path. Any
// file may be handed in; nothing here reads outside its bytes, and nothing
// throws.

#include <cstddef>
#include <string>

#include "os/VersionRecord.h"

namespace os {

// The size in bytes of the version record of the executable file at `path`; 0
// when it has none or cannot be read.
std::size_t VersionInfoSize(const std::string& path) noexcept;

// Copies that record into `block`, which holds `size` bytes. False when the
// file has no record, when the record does not fit into `size` bytes or its
// root node claims more bytes than the record has, or on a read error.
bool GetVersionInfo(const std::string& path, std::size_t size, void* block) noexcept;

// Finds the value at `subBlock` ("\VarFileInfo\Translation",
// "\StringFileInfo\041904E3\ProductName", "\" for the fixed version
// information) in a block filled by GetVersionInfo. When it is there, `value`
// points at it inside the block and `length` is its size in bytes; a text's
// value ends in a zero byte within that size. Keys match byte for byte; a
// malformed node ends the search there, as if the value were missing.
bool QueryVersionValue(const void* block, const std::string& subBlock, const void*& value,
                       std::size_t& length) noexcept;

// Decodes the value at "\". False when it is too short to be one.
bool ReadFixedVersionInfo(const void* value, std::size_t length,
                          version_record::FixedVersionInfo& info) noexcept;

}  // namespace os

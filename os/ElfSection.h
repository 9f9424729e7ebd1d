#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/File.h"

namespace os {

// A run of bytes in a file.
struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Where the bytes of the first section called `name` lie in an ELF file, 32 or
// 64 bits, of either byte order. Nothing when the file is no ELF file, has no
// such section, or describes its section table, its section names or that
// section outside its own bytes; a section without bytes in the file (such as
// .bss) counts as absent. Only read errors throw.
std::optional<FileRange> FindElfSection(InputFile& file, const std::string& name);

}  // namespace os

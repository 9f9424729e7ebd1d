/*
 * Finds a named section by walking an ELF file's headers with small positioned reads instead of
 * loading the file. FindElfSection drives an ElfReader in a fixed order: ReadIdentification picks
 * the byte order and the layout for the file's class, ReadSectionTable needs that layout and
 * checks the table as a whole, and only then can ReadSection fetch headers. The section that holds
 * the names is fetched first, since NameIs compares names through it. Format failures come back as
 * false and end in an empty result.
 */
#include "os/ElfSection.h"

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace os {

namespace {

// Where one field of a header lies, taken from the system's own declarations
// so that no offset is written out by hand.
struct Field {
  std::size_t offset;
  std::size_t size;
};

#define TESSAROLL_ELF_FIELD(Struct, member)          \
  Field {                                            \
    offsetof(Struct, member), sizeof(Struct::member) \
  }

// Lets one reader serve both ELF classes, whose fields differ in place and width: e_shoff lies at
// 32 with 4 bytes in the 32-bit header, at 40 with 8 bytes in the 64-bit one.
struct Layout {
  std::size_t fileHeaderSize;
  Field sectionTableOffset;
  Field sectionEntrySize;
  Field sectionCount;
  Field namesSectionIndex;
  std::size_t sectionHeaderSize;
  Field sectionName;
  Field sectionType;
  Field sectionOffset;
  Field sectionSize;
};

constexpr Layout kElf32{sizeof(Elf32_Ehdr),
                        TESSAROLL_ELF_FIELD(Elf32_Ehdr, e_shoff),
                        TESSAROLL_ELF_FIELD(Elf32_Ehdr, e_shentsize),
                        TESSAROLL_ELF_FIELD(Elf32_Ehdr, e_shnum),
                        TESSAROLL_ELF_FIELD(Elf32_Ehdr, e_shstrndx),
                        sizeof(Elf32_Shdr),
                        TESSAROLL_ELF_FIELD(Elf32_Shdr, sh_name),
                        TESSAROLL_ELF_FIELD(Elf32_Shdr, sh_type),
                        TESSAROLL_ELF_FIELD(Elf32_Shdr, sh_offset),
                        TESSAROLL_ELF_FIELD(Elf32_Shdr, sh_size)};

constexpr Layout kElf64{sizeof(Elf64_Ehdr),
                        TESSAROLL_ELF_FIELD(Elf64_Ehdr, e_shoff),
                        TESSAROLL_ELF_FIELD(Elf64_Ehdr, e_shentsize),
                        TESSAROLL_ELF_FIELD(Elf64_Ehdr, e_shnum),
                        TESSAROLL_ELF_FIELD(Elf64_Ehdr, e_shstrndx),
                        sizeof(Elf64_Shdr),
                        TESSAROLL_ELF_FIELD(Elf64_Shdr, sh_name),
                        TESSAROLL_ELF_FIELD(Elf64_Shdr, sh_type),
                        TESSAROLL_ELF_FIELD(Elf64_Shdr, sh_offset),
                        TESSAROLL_ELF_FIELD(Elf64_Shdr, sh_size)};

#undef TESSAROLL_ELF_FIELD

struct Section {
  std::uint64_t nameOffset = 0;
  std::uint64_t type = 0;
  FileRange bytes;
};

// Reads an ELF file whose headers may lie: every read is checked against the
// file's size first, so nothing outside its bytes is ever asked for.
class ElfReader {
 public:
  explicit ElfReader(InputFile& file) : file_(file) {}

  bool Contains(std::uint64_t offset, std::uint64_t size) const {
    // Subtracting keeps the check from wrapping, as offset + size could. With 100 bytes in the
    // file, offset 90 and size 20 fail, since 20 exceeds the 10 left.
    return offset <= file_.Size() && size <= file_.Size() - offset;
  }

  bool ReadBytes(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& bytes) {
    if (!Contains(offset, size)) {
      return false;
    }
    // Resized only after the check, so a size beyond the file never leads to an allocation.
    bytes.resize(size);
    return file_.ReadAt(offset, bytes.data(), size) == size;
  }

  bool ReadIdentification() {
    std::vector<std::uint8_t> ident;
    if (!ReadBytes(0, EI_NIDENT, ident) || std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) {
      return false;
    }
    if (ident[EI_CLASS] == ELFCLASS32) {
      layout_ = &kElf32;
    } else if (ident[EI_CLASS] == ELFCLASS64) {
      layout_ = &kElf64;
    } else {
      return false;
    }
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
      return false;
    }
    big_endian_ = ident[EI_DATA] == ELFDATA2MSB;
    return true;
  }

  bool ReadSectionTable() {
    std::vector<std::uint8_t> header;
    if (!ReadBytes(0, layout_->fileHeaderSize, header)) {
      return false;
    }
    table_offset_ = Number(header, layout_->sectionTableOffset);
    entry_size_ = Number(header, layout_->sectionEntrySize);
    // A count of 0 with the real count kept elsewhere only happens with tens of
    // thousands of sections; such a file is treated as having none.
    count_ = Number(header, layout_->sectionCount);
    // The test below that this index is less than the count also rejects a file with 0 sections.
    names_index_ = Number(header, layout_->namesSectionIndex);
    // Both factors are 16-bit fields, so the product cannot overflow.
    return entry_size_ >= layout_->sectionHeaderSize && names_index_ < count_ &&
           Contains(table_offset_, count_ * entry_size_);
  }

  std::uint64_t SectionCount() const { return count_; }
  std::uint64_t NamesSectionIndex() const { return names_index_; }

  bool ReadSection(std::uint64_t index, Section& section) {
    std::vector<std::uint8_t> header;
    // Entries may be longer than the header known here, so entry_size_ sets the step and the
    // layout sets how much is read. For an index below the count, ReadSectionTable has already
    // checked that this place lies in the file.
    if (!ReadBytes(table_offset_ + index * entry_size_, layout_->sectionHeaderSize, header)) {
      return false;
    }
    section.nameOffset = Number(header, layout_->sectionName);
    section.type = Number(header, layout_->sectionType);
    section.bytes.offset = Number(header, layout_->sectionOffset);
    section.bytes.size = Number(header, layout_->sectionSize);
    return true;
  }

  bool HasFileBytes(const Section& section) const {
    // A SHT_NOBITS section states a size but occupies nothing in the file, so its range must not
    // be read.
    return section.type != SHT_NOBITS && Contains(section.bytes.offset, section.bytes.size);
  }

  // Only as many bytes of the names as `name` and its terminating zero need
  // are read, so a lying size costs nothing.
  bool NameIs(const Section& names, const Section& section, const std::string& name) {
    if (section.nameOffset >= names.bytes.size) {
      return false;
    }
    // The terminating zero is compared too, so that ".text" does not match a stored ".text.hot".
    const std::uint64_t wanted = name.size() + 1;
    if (names.bytes.size - section.nameOffset < wanted) {
      return false;
    }
    std::vector<std::uint8_t> stored;
    if (!ReadBytes(names.bytes.offset + section.nameOffset, wanted, stored)) {
      return false;
    }
    return std::memcmp(stored.data(), name.c_str(), wanted) == 0;
  }

 private:
  std::uint64_t Number(const std::vector<std::uint8_t>& header, const Field& field) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.size; ++i) {
      // Picks bytes from most to least significant. A little-endian 2-byte field stored as 34 12
      // (hex) takes byte 1, then byte 0, giving 0x1234.
      const std::size_t byte = big_endian_ ? i : field.size - 1 - i;
      value = (value << 8) | header[field.offset + byte];
    }
    return value;
  }

  InputFile& file_;
  const Layout* layout_ = nullptr;
  bool big_endian_ = false;
  std::uint64_t table_offset_ = 0;
  std::uint64_t entry_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t names_index_ = 0;
};

}  // namespace

std::optional<FileRange> FindElfSection(InputFile& file, const std::string& name) {
  ElfReader elf(file);
  if (!elf.ReadIdentification() || !elf.ReadSectionTable()) {
    return std::nullopt;
  }
  Section names;
  // The range of the names is checked once here; NameIs relies on that when it adds a name's
  // offset to it.
  if (!elf.ReadSection(elf.NamesSectionIndex(), names) || !elf.HasFileBytes(names)) {
    return std::nullopt;
  }
  for (std::uint64_t index = 0; index < elf.SectionCount(); ++index) {
    Section section;
    if (!elf.ReadSection(index, section)) {
      return std::nullopt;
    }
    if (elf.NameIs(names, section, name)) {
      // The first section with the name decides: if it has no bytes in the file the search ends,
      // even if a later one shares the name.
      if (!elf.HasFileBytes(section)) {
        return std::nullopt;
      }
      return section.bytes;
    }
  }
  return std::nullopt;
}

}  // namespace os

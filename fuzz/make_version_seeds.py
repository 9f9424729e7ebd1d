#!/usr/bin/env python3
"""Writes small ELF files that hold only the version record of each program.

A built program is thousands of bytes of code around a record of a few
hundred; the fuzzer spends its time on the record when the file around it is
small. For each program given that has the section, two files are written: a
64-bit little-endian ELF file and a 32-bit big-endian one, each with a null
section, the section names and the record's section. Programs without the
section are passed over.

Usage: make_version_seeds.py OUTPUT_FOLDER PROGRAM...
"""

import pathlib
import struct
import sys

SECTION = b".tessaroll_version"
NAMES = b".shstrtab"
SHT_PROGBITS = 1
SHT_STRTAB = 3


def sections_of(elf):
    """(name, type, bytes) of each section of a 64-bit little-endian ELF file."""
    if elf[:4] != b"\x7fELF" or elf[4] != 2 or elf[5] != 1:
        return []
    table, = struct.unpack_from("<Q", elf, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", elf, 0x3A)

    def header(index):
        name, kind, _, _, offset, size = struct.unpack_from(
            "<IIQQQQ", elf, table + index * entry_size)
        return name, kind, elf[offset:offset + size]

    names = header(names_index)[2]
    found = []
    for index in range(count):
        name, kind, content = header(index)
        found.append((names[name:names.index(b"\0", name)], kind, content))
    return found


def small_elf(record, bits, order):
    """An ELF file of the given class and byte order that holds the record."""
    names = b"\0" + NAMES + b"\0" + SECTION + b"\0"
    header_size, entry_size = (64, 64) if bits == 64 else (52, 40)
    names_at = header_size
    record_at = names_at + len(names)
    table_at = (record_at + len(record) + 7) & ~7
    word = "Q" if bits == 64 else "I"
    ident = b"\x7fELF" + bytes([bits // 32, 1 if order == "<" else 2, 1]) + bytes(9)
    header = ident + struct.pack(
        order + "HHI" + word * 3 + "IHHHHHH",
        1, 62 if bits == 64 else 3, 1, 0, 0, table_at, 0,
        header_size, 0, 0, entry_size, 3, 1)

    def section(name, kind, offset, size):
        return struct.pack(order + "II" + word * 4 + "II" + word * 2,
                           name, kind, 0, 0, offset, size, 0, 0, 1, 0)

    table = (section(0, 0, 0, 0)
             + section(1, SHT_STRTAB, names_at, len(names))
             + section(1 + len(NAMES) + 1, SHT_PROGBITS, record_at, len(record)))
    body = header + names + record
    return body + bytes(table_at - len(body)) + table


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for program in map(pathlib.Path, sys.argv[2:]):
        records = [content for name, kind, content in sections_of(program.read_bytes())
                   if name == SECTION]
        if not records:
            continue
        (folder / (program.name + ".elf64")).write_bytes(small_elf(records[0], 64, "<"))
        (folder / (program.name + ".elf32be")).write_bytes(small_elf(records[0], 32, ">"))


if __name__ == "__main__":
    main()

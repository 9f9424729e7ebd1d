#pragma once

#include <cstdint>
#include <string>

#include "version/VersionRecord.h"

namespace version {

// Reads the product name, file version, legal copyright and company name from
// the version record linked into the running program. Whatever cannot be read
// keeps its default: the program's full path, "1.0.0.0", "Brenmoor" and "".
// Never fails and throws nothing; should memory run out, the texts keep what
// they had been given up to then.
void ReadVersionInfo(std::string& productName, std::string& fileVersion,
                     std::string& legalCopyright, std::string& companyName) noexcept;

// The same steps over the given record (none when null), with
// `executablePath` as the default product name.
void ReadVersionInfoFrom(const version::VersionRecord* record, const std::string& executablePath,
                         std::string& productName, std::string& fileVersion,
                         std::string& legalCopyright, std::string& companyName) noexcept;

// The name of the string table that a translation selects: the language and
// then the code page, each as four upper-case hexadecimal digits.
std::string StringTableName(std::uint16_t language, std::uint16_t codePage);

// The main window's title: "<product> v<version> by <company> ", the copyright
// sign in UTF-8, and " 2019".
std::string WindowTitle(const std::string& productName, const std::string& fileVersion,
                        const std::string& companyName);

}  // namespace version

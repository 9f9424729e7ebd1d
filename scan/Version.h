#pragma once

#include <string>

// The title text of the window, read from the version record of the program
// at `programPath`.
std::string VersionTitle(const std::string& programPath);

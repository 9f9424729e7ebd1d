#pragma once

#include <string>

namespace os {

// The process's current directory as a full path; "" if it cannot be had.
std::string CurrentDirectory();

// Returns false when the directory cannot be entered.
bool SetCurrentDirectory(const std::string& path);

// The full path of the running program; "" if it cannot be had.
std::string ExecutablePath();

}  // namespace os

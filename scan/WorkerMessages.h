#pragma once

#include <string>
#include <vector>

#include "scan/FileScan.h"

// What goes between the scanner and its worker processes: the paths of a few
// files one way, their results the other.
std::string EncodePaths(const std::vector<std::string>& paths);
std::vector<std::string> DecodePaths(const std::string& message);

// Everything of each result but its path, which the asking side knows.
std::string EncodeResults(const std::vector<FileResult>& results);

// The results for `paths`, in their order, from what the worker sent. Throws
// std::runtime_error when the message is cut short or holds another number
// of results.
std::vector<FileResult> DecodeResults(const std::vector<std::string>& paths,
                                      const std::string& message);

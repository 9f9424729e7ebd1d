#pragma once

#include <string>

#include "scan/FileScan.h"

// A result as the worker that scanned the file sends it back: everything but
// the path, which the asking side knows.
std::string EncodeResult(const FileResult& result);

// The result for `path` from what its worker sent. Throws std::runtime_error
// when the message is cut short.
FileResult DecodeResult(const std::string& path, const std::string& message);

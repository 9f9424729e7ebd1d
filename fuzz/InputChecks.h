#pragma once

#include <string>

#include "jpeg/Bytes.h"

// What must hold for any bytes at all, whoever hands them over. Each check
// gives "" when the input was handled as it must be, else a sentence saying
// what went wrong. The fuzz targets stop on such a sentence; the regression
// tests replay the inputs they found through the same checks.

// Walks the bytes as "Analyse image" does and searches the kept segments.
std::string CheckMarkerWalk(const Bytes& bytes);

// Reads the bytes as the language file.
std::string CheckLanguageReading(const Bytes& bytes);

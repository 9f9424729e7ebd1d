#pragma once

#include <string>

#include "jpeg/Bytes.h"

namespace fuzz {

// What must hold for any bytes at all, whoever hands them over. Each check
// gives "" when the input was handled as it must be, else a sentence saying
// what went wrong. The fuzz targets stop on such a sentence; the regression
// tests replay the inputs they found through the same checks.

// Walks the bytes as "Analyse image" does and searches the kept segments.
std::string CheckMarkerWalk(const jpeg::Bytes& bytes);

// Reads the bytes as the language file.
std::string CheckLanguageReading(const jpeg::Bytes& bytes);

// Reads the bytes as one segment's bytes after its length field, standing at a
// file offset far from zero, with the EXIF, the image resource or the XMP
// reader. Every trace must point into the segment and name a field the
// reader reads, in file order.
std::string CheckExifTraces(const jpeg::Bytes& bytes);
std::string CheckImageResourceTraces(const jpeg::Bytes& bytes);
std::string CheckXmpTraces(const jpeg::Bytes& bytes);

// Reads the bytes as a whole file for its traces: the walk asks only for bytes
// inside the file, the traces point into it in file order, and nothing but the
// source's failure is thrown.
std::string CheckTraceReading(const jpeg::Bytes& bytes);

// Reads the bytes as a DQT segment, a frame header and an APP1 segment with
// the readers of the file's structure: the tables and the thumbnail lie inside
// the bytes, the quality is one of the scale's, a frame has a size.
std::string CheckStructureReaders(const jpeg::Bytes& bytes);

// Makes the report's thumbnail of the bytes as a whole file: the EXIF
// thumbnail found must lie inside the file, a thumbnail made must be a JPEG
// no longer than the thumbnail's side (the EXIF one at most a fifth more),
// and nothing is thrown.
std::string CheckReportThumbnail(const jpeg::Bytes& bytes);

// The look at the pixels over a whole file: the thumbnail's place inside the
// file, and at most one trace, of the two kinds it gives, at that place.
std::string CheckThumbnailComparison(const jpeg::Bytes& bytes);

// Decodes the bytes as a whole file the way the window's preview does, in the
// box's size and stretched: a picture decoded lies within the size asked
// for, its rows within its pixels, and the box's part of it is the top-left
// corner of the whole picture decoded, pixel for pixel.
std::string CheckPreviewDecoding(const jpeg::Bytes& bytes);

}  // namespace fuzz

#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/Bytes.h"
#include "jpeg/FileByteSource.h"
#include "traces/Assessment.h"
#include "traces/Editors.h"
#include "traces/Traces.h"

namespace scan {

// One kept segment as the scanner reports it. Offsets count from the start of
// the file.
struct SegmentFacts {
  std::uint32_t code;
  std::uint64_t offset;                   // of the marker code's first byte
  std::uint64_t size;                     // of its bytes from the length field on, as kept
  std::optional<std::uint64_t> firstHit;  // of the needle's first byte in it
};

// What the scan found out about one file.
struct FileResult {
  std::string path;
  // Not empty when the file could not be read: a sentence that names it.
  std::string error;
  bool jpeg = false;
  bool found = false;
  // Not a JPEG, and taken only in case it was one: it is neither printed nor
  // a file "not a JPEG", only counted.
  bool skipped = false;
  std::vector<SegmentFacts> segments;
  // What the file says made it, when asked for and the file is a JPEG.
  std::vector<traces::Trace> traces;
  bool tracesRead = false;
  // What the traces add up to, once they are read.
  std::optional<traces::Assessment> assessment;
  // What the scanner prints for the file, made on the thread that scanned it
  // so that the one that prints has only to write it.
  std::string printed;

  bool Readable() const { return error.empty(); }
};

// One thing to scan: a file, or a folder that could not be read and so
// already has its result.
struct ScanTarget {
  std::string path;
  std::string error;
  // A folder's listing said it is a regular file.
  bool regular = false;
  // The file is standard input, read whole; `path` is "-".
  bool standardInput = false;
  // Taken whatever its name: it is passed over when it is not a JPEG.
  bool onlyIfJpeg = false;
  // Found by a folder's walk, not named by a PATH or a list.
  bool walked = false;
};

// What a scan is to find out besides the verdict.
struct ScanWants {
  // Every kept segment, each with its first hit. Without them the walk ends
  // at the first segment that holds the needle, which decides the verdict.
  bool segments = true;
  // The traces of what made the file.
  bool traces = false;
  // What the software traces are matched against; the shipped table when
  // none is given.
  const traces::EditorTable* editors = nullptr;
  // The look at the pixels: whether the EXIF thumbnail shows the image.
  // Only with the traces.
  bool deep = false;
};

// What every file of one scan is scanned with, made once before the first
// and then only read, by every scanning thread at once.
struct ScanContext {
  explicit ScanContext(const std::string& needle, ScanWants wants = {});

  // The needle as the search compares it: trimmed, each character a byte.
  jpeg::Bytes needle;
  ScanWants wants;
};

// Makes of the target's file exactly the decision of "Analyse image": the
// signature test, the walk of its marker segments, the search of the kept
// ones for the needle. With `context.wants.traces`, a JPEG's traces are read
// after the verdict, through the same file, so that they cost only the header
// segments' bytes. A large file is read only where the walks land. A file
// the target's listing called regular is not looked up again before it is
// opened. Never throws: a file that cannot be read, or a target that already
// holds an error, gives a result that says why. `buffer`: where to read the
// file, lent for the scan's length.
FileResult ScanFile(const ScanTarget& target, const ScanContext& context,
                    jpeg::ReadBuffer* buffer = nullptr);

// The same for bytes read from `input` to its end, as standard input is:
// whole, up to the size of the largest file the window loads. The result is
// named `name`.
FileResult ScanStream(std::istream& input, const std::string& name, const ScanContext& context);

FileResult UnreadableFile(const std::string& path, const std::string& error);

// A file whose scan asked for more memory than there was, told by its name.
FileResult UnscannedForMemory(const std::string& path);

}  // namespace scan

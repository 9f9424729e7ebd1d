#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/Thumbnail.h"

namespace report {

using Json = nlohmann::ordered_json;

// One file of the page: the scanner's JSON object as it came, and what the
// report adds to it.
struct ReportEntry {
  Json scan;
  std::string pathBytes;  // the name's exact bytes
  std::optional<std::uint64_t> size;
  Thumbnail thumbnail;
  bool thumbnailWanted = false;
  std::string exifRefused;  // why the EXIF thumbnail may not stand for the image
};

// Reads one line of the scanner's JSON Lines into an entry; false, with a
// sentence in `error`, for a line that is not one of its objects.
bool ParseScanLine(const std::string& line, ReportEntry& entry, std::string& error);

// Fills in what the report adds: the file's size and, when wanted, its
// thumbnail, reading the file into `buffer` (the calling thread's, kept
// from file to file: a thread_local one would register its destructor on
// first use, which ends the process when no memory is left). Never throws
// for a file that cannot be read.
void CompleteEntry(ReportEntry& entry, std::vector<std::uint8_t>& buffer);

// What the page says about the run as a whole.
struct PageFacts {
  std::string title;
  std::string program;             // the report's name and version
  std::string made;                // the time it was made, UTC, ISO 8601
  std::vector<std::string> paths;  // the PATHs scanned, empty when read from a stream
  std::string source;              // where the JSON lines came from, when no PATHs
  std::string workingFolder;       // relative names are taken from here for links
};

// Counts of what the page holds, for its summary line.
struct PageCounts {
  std::uint64_t files = 0, withTrace = 0, clean = 0, notJpeg = 0, unreadable = 0;
  std::uint64_t edited = 0, likelyEdited = 0, noEvidence = 0, assessed = 0;
  std::uint64_t thumbnails = 0;
  std::uint64_t badLines = 0;
  double seconds = 0;
  std::string Summary() const;
};

// Writes the page as it goes: the head with its policy, style and code, then
// the files a block at a time, then the summary. Only one block of files is
// held, so memory does not grow with the number of files. Output failures
// throw std::runtime_error.
class PageWriter {
 public:
  PageWriter(std::ostream& out, const PageFacts& facts);
  void Add(const ReportEntry& entry);
  void Finish(PageCounts counts);
  const PageCounts& Counts() const { return counts_; }

 private:
  void FlushBlock();
  void Check();

  std::ostream& out_;
  PageFacts facts_;
  std::string nonce_;
  std::string block_;
  std::size_t inBlock_ = 0;
  PageCounts counts_;
};

// Escapes for the places that outside text lands in a page.
std::string HtmlText(const std::string& text);  // element text and quoted attributes
// A JSON value for a <script type="application/json"> block: no "<", ">" or
// "&" anywhere (so neither "</script" nor "<!--" can end or bend the block),
// stray bytes as U+FFFD.
std::string ScriptJson(const Json& value);
// A file:// URL for the name's bytes, relative names taken from `folder`;
// every byte outside the unreserved ones and "/" percent-encoded.
std::string FileUrl(const std::string& pathBytes, const std::string& folder);
// The name as the scanner's report shows it: control bytes as \n, \t, \xHH,
// and each byte that is not part of valid UTF-8 as \xHH.
std::string ShownName(const std::string& bytes);
std::string Base64(const std::uint8_t* data, std::size_t size);

}  // namespace report

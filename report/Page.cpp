/*
 * Turns the scanner's JSON lines into one HTML page, written piece by piece to a stream.
 * ParseScanLine makes an entry from a line, CompleteEntry adds size and thumbnail from the disk,
 * and PageWriter::Add counts the entry and appends it to the current block, which goes out once
 * full. The constructor writes the head and Finish the last block and the facts, so the order is
 * construct, Add for each file, then Finish once. File names travel as raw bytes and become text
 * only through ShownName or FileUrl.
 */
#include "report/Page.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "report/PageAssets.h"

namespace report {
namespace {

// Files per block of data: small enough that the first block shows at once,
// large enough that the blocks' own overhead stays small.
constexpr std::size_t kBlockFiles = 250;

bool HexDigit(char c, int& value) {
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

// Two digits make one byte, so "c3a9" gives the bytes C3 A9. On failure `bytes` may hold the part
// decoded so far, so callers must not use it then.
bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) {
    return false;
  }
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = 0;
    int low = 0;
    if (!HexDigit(hex[i], high) || !HexDigit(hex[i + 1], low)) {
      return false;
    }
    bytes += static_cast<char>((high << 4) | low);
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when none.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    // Only the second byte's range depends on the first. After E0 it starts at A0, as anything
    // lower would fit into two bytes; after ED it ends at 9F, just below the surrogates, which
    // begin at ED A0 80 (U+D800).
    low = first == 0xE0 ? 0xA0 : 0x80;
    high = first == 0xED ? 0x9F : 0xBF;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    // After F0 the second byte starts at 90, since lower values would fit into three bytes; after
    // F4 it ends at 8F, because F4 8F BF BF is U+10FFFF.
    low = first == 0xF0 ? 0x90 : 0x80;
    high = first == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The length test comes first, so that a sequence cut off by the end of the text is refused
  // before its missing bytes are read.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
  }
}

// Sixteen random bytes, 24 characters in Base64, drawn anew for each PageWriter. getrandom may be
// interrupted or deliver less than asked, hence the loop; an error throws, so no page is made with
// a guessable nonce.
std::string MakeNonce() {
  unsigned char random[16];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error(std::string("no random numbers for the page's policy: ") +
                               std::strerror(errno) + ".");
    }
    got += static_cast<std::size_t>(n);
  }
  return Base64(random, sizeof random);
}

// Builds the second half of the pair that Add writes for each file. An unknown size and a missing
// thumbnail are written as null, while the other optional fields are left out altogether, so the
// reader of the data has to expect both forms.
Json Extra(const ReportEntry& entry) {
  Json extra = Json::object();
  extra["name"] = ShownName(entry.pathBytes);
  extra["href"] = FileUrl(entry.pathBytes, std::string());
  extra["size"] = entry.size ? Json(*entry.size) : Json(nullptr);
  const Thumbnail& t = entry.thumbnail;
  if (t.source != ThumbnailSource::kNone) {
    extra["thumb"] = Base64(t.jpeg.data(), t.jpeg.size());
    extra["thumb_from"] = t.source == ThumbnailSource::kExif ? "exif" : "decoded";
    extra["thumb_width"] = t.width;
    extra["thumb_height"] = t.height;
    if (t.scaleDenominator > 0) {
      extra["thumb_scale"] = t.scaleDenominator;
    }
  } else {
    extra["thumb"] = nullptr;
  }
  if (t.imageWidth > 0) {
    extra["image_width"] = t.imageWidth;
    extra["image_height"] = t.imageHeight;
  }
  extra["orientation"] = t.orientation;
  std::string note = t.note;
  // The reason for refusing the EXIF thumbnail goes first and the thumbnail's own note follows
  // after "; ", so neither hides the other.
  if (!entry.exifRefused.empty()) {
    note = entry.exifRefused + (note.empty() ? "" : "; " + note);
  }
  if (!note.empty()) {
    extra["thumb_note"] = note;
  }
  return extra;
}

}  // namespace

// Both kinds of quote are escaped, so the result fits attributes quoted either way.
std::string HtmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ScriptJson(const Json& value) {
  // The replace handler matters: by default dump throws on bytes that are not UTF-8. The false
  // leaves other characters as raw UTF-8, which is why the loop below looks for U+2028 and U+2029
  // by their three bytes.
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size() + dumped.size() / 16);
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    // These characters only ever stand inside strings in JSON, where the
    // escape means the same to JSON.parse.
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < dumped.size() && dumped[i + 1] == '\x80' &&
               (dumped[i + 2] == '\xA8' || dumped[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older JavaScript.
      out += dumped[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Passes the two continuation bytes; the loop's own step passes the E2.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FileUrl(const std::string& pathBytes, const std::string& folder) {
  std::string absolute = pathBytes;
  if (absolute.empty() || absolute[0] != '/') {
    std::string base = folder;
    if (base.empty()) {
      char here[4096];
      if (::getcwd(here, sizeof here) != nullptr) {
        base = here;
      }
    }
    if (base.empty() || base.back() != '/') {
      base += '/';
    }
    absolute = base + absolute;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : absolute) {
    // char may be signed; without the cast a byte of 0x80 or more could turn negative, and its
    // shifted value would index before the digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~' || byte == '/';
    if (unreserved) {
      url += c;
    } else {
      url += '%';
      url += kDigits[byte >> 4];
      url += kDigits[byte & 0x0F];
    }
  }
  return url;
}

std::string ShownName(const std::string& bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = Utf8Length(bytes, i);
    // U+0080 to U+009F are well-formed UTF-8 but still control characters, encoded as C2 80 to C2
    // 9F. Both bytes are escaped, so C2 85 shows as \xc2\x85.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(shown, byte);
      // A malformed sequence gives up only its first byte, and decoding starts again at the next:
      // FF 41 shows as \xffA.
      ++i;
    } else if (c1) {
      AppendEscapedByte(shown, static_cast<unsigned char>(bytes[i]));
      AppendEscapedByte(shown, static_cast<unsigned char>(bytes[i + 1]));
      i += 2;
    } else {
      shown.append(bytes, i, length);
      i += length;
    }
  }
  return shown;
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t n =
        (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three and "=". The single
  // byte 4D, for example, becomes "TQ==": its top six bits are 19 (T), the other two, filled up
  // with zeros, are 16 (Q).
  if (i + 1 == size) {
    const std::uint32_t n = std::uint32_t{data[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == size) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

bool ParseScanLine(const std::string& line, ReportEntry& entry, std::string& error) {
  Json value;
  try {
    value = Json::parse(line);
  } catch (const Json::exception& failure) {
    error = std::string("not JSON: ") + failure.what();
    return false;
  }
  if (!value.is_object() || !value.contains("path") || !value["path"].is_string()) {
    error = "not one of the scanner's objects: it has no \"path\"";
    return false;
  }
  // "path_bytes" wins over "path" when it is there, since a JSON string cannot carry a name that
  // is not valid UTF-8. If it is there but broken, the line is refused instead of falling back to
  // "path".
  std::string bytes;
  const auto pathBytes = value.find("path_bytes");
  if (pathBytes != value.end()) {
    if (!pathBytes->is_string() || !FromHex(pathBytes->get<std::string>(), bytes)) {
      error = "its \"path_bytes\" is not hexadecimal";
      return false;
    }
  } else {
    bytes = value["path"].get<std::string>();
  }
  entry.pathBytes = std::move(bytes);
  const auto jpegField = value.find("jpeg");
  const auto readable = value.find("readable");
  // A thumbnail is wanted only when "jpeg" is exactly true and "readable" is true or absent; a
  // value of another type counts against it.
  entry.thumbnailWanted =
      jpegField != value.end() && jpegField->is_boolean() && jpegField->get<bool>() &&
      (readable == value.end() || (readable->is_boolean() && readable->get<bool>()));
  const auto traceField = value.find("traces");
  if (traceField != value.end() && traceField->is_array()) {
    for (const Json& trace : *traceField) {
      // The null default makes a missing "kind" fail the string test, so the lookup after it is
      // only reached when the key exists.
      if (trace.is_object() && trace.value("kind", Json()).is_string() &&
          trace["kind"].get<std::string>() == "thumbnail-mismatch") {
        entry.exifRefused = "its EXIF thumbnail does not show the image";
      }
    }
  }
  // Must stay last: the iterators above point into `value`, which is empty after the move.
  entry.scan = std::move(value);
  return true;
}

// The size is set only for regular files, and the thumbnail depends on the size, so folders, pipes
// and devices are never passed on for a thumbnail. A failed stat leaves both unset, which Extra
// writes as null.
void CompleteEntry(ReportEntry& entry, std::vector<std::uint8_t>& buffer) {
  struct stat facts {};
  if (::stat(entry.pathBytes.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
    entry.size = static_cast<std::uint64_t>(facts.st_size);
  }
  if (entry.thumbnailWanted && entry.size) {
    entry.thumbnail = MakeFileThumbnail(entry.pathBytes, entry.exifRefused.empty(), buffer);
  }
}

std::string PageCounts::Summary() const {
  // %llu needs unsigned long long, while std::uint64_t is plain unsigned long on some platforms.
  const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  char line[512];
  std::snprintf(line, sizeof line,
                "%llu files scanned: %llu with trace, %llu clean, %llu not JPEG, %llu unreadable",
                count(files), count(withTrace), count(clean), count(notJpeg), count(unreadable));
  std::string summary = line;
  // The classes are mentioned only when at least one file was assessed; a scan without assessments
  // would otherwise claim zero edited files.
  if (assessed > 0) {
    std::snprintf(line, sizeof line, ", %llu edited, %llu likely-edited, %llu no-evidence",
                  count(edited), count(likelyEdited), count(noEvidence));
    summary += line;
  }
  std::snprintf(line, sizeof line, ", %.2f s", seconds);
  summary += line;
  return summary;
}

// The nonce is made before the first byte is written, so a failure there leaves the stream
// untouched. The facts are copied, because Finish needs them again at the end.
PageWriter::PageWriter(std::ostream& out, const PageFacts& facts)
    : out_(out), facts_(facts), nonce_(MakeNonce()) {
  // The policy comes first, before anything it governs: only the page's own
  // style and code (by their nonce) and images from inside the page; nothing
  // is fetched, sent or framed.
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       << "script-src 'nonce-" << nonce_ << "'; style-src 'nonce-" << nonce_
       << "'; img-src data:; base-uri 'none'; form-action 'none'\">\n"
       << "<meta name=\"referrer\" content=\"no-referrer\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "<title>" << HtmlText(facts_.title) << "</title>\n"
       << "<style nonce=\"" << nonce_ << "\">\n"
       << kPageStyle << "</style>\n"
       << "<script nonce=\"" << nonce_ << "\">\n"
       << kPageScript << "</script>\n</head>\n<body>\n"
       << kPageBody;
  Check();
}

void PageWriter::Add(const ReportEntry& entry) {
  const Json& scanned = entry.scan;
  ++counts_.files;
  const Json readable = scanned.value("readable", Json(true));
  const Json jpegFlag = scanned.value("jpeg", Json(false));
  // The order of these tests decides the class: each file raises exactly one of four counters, so
  // they add up to `files`. A missing "readable" counts as true and a missing "jpeg" as false, so
  // an object with neither is counted as not JPEG.
  if (readable.is_boolean() && !readable.get<bool>()) {
    ++counts_.unreadable;
  } else if (!jpegFlag.is_boolean() || !jpegFlag.get<bool>()) {
    ++counts_.notJpeg;
  } else if (scanned.value("found", Json(false)) == Json(true)) {
    ++counts_.withTrace;
  } else {
    ++counts_.clean;
  }
  const auto assessment = scanned.find("assessment");
  if (assessment != scanned.end() && assessment->is_object()) {
    const Json kind = assessment->value("class", Json());
    // A class other than these three raises nothing, which keeps `assessed` equal to the sum of
    // the three counters.
    if (kind == "edited") {
      ++counts_.edited;
      ++counts_.assessed;
    } else if (kind == "likely-edited") {
      ++counts_.likelyEdited;
      ++counts_.assessed;
    } else if (kind == "no-evidence") {
      ++counts_.noEvidence;
      ++counts_.assessed;
    }
  }
  if (entry.thumbnail.source != ThumbnailSource::kNone) {
    ++counts_.thumbnails;
  }
  // Opens the array that FlushBlock closes with "]"; block_ is therefore not valid JSON in
  // between.
  block_ += inBlock_ == 0 ? "[" : ",";
  block_ += ScriptJson(Json::array({scanned, Extra(entry)}));
  // With 600 files, two blocks of 250 go out from here and the last 100 from Finish.
  if (++inBlock_ == kBlockFiles) {
    FlushBlock();
  }
}

void PageWriter::FlushBlock() {
  // Reached from Finish when the number of files is zero or an exact multiple of the block size;
  // without the return, a lone "]" would be written.
  if (inBlock_ == 0) {
    return;
  }
  // Each block is data, not code, and the small script after it hands it
  // on as soon as it has arrived, so the first files show while the rest
  // are still being read.
  out_ << "<script type=\"application/json\" class=\"tr-files\">" << block_
       << "]</script><script nonce=\"" << nonce_ << "\">TR.add()</script>\n";
  block_.clear();
  inBlock_ = 0;
  Check();
}

// Only `seconds` and `badLines` are taken from the caller, since the writer cannot know them; the
// rest is overwritten with what Add counted.
void PageWriter::Finish(PageCounts counts) {
  FlushBlock();
  counts.files = counts_.files;
  counts.withTrace = counts_.withTrace;
  counts.clean = counts_.clean;
  counts.notJpeg = counts_.notJpeg;
  counts.unreadable = counts_.unreadable;
  counts.edited = counts_.edited;
  counts.likelyEdited = counts_.likelyEdited;
  counts.noEvidence = counts_.noEvidence;
  counts.assessed = counts_.assessed;
  counts.thumbnails = counts_.thumbnails;
  counts_ = counts;
  Json paths = Json::array();
  for (const std::string& path : facts_.paths) {
    paths.push_back(ShownName(path));
  }
  const Json facts = {{"title", facts_.title},
                      {"program", facts_.program},
                      {"made", facts_.made},
                      {"paths", paths},
                      {"source", ShownName(facts_.source)},
                      {"summary", counts.Summary()},
                      {"bad_lines", counts.badLines}};
  out_ << "<script type=\"application/json\" id=\"tr-facts\">" << ScriptJson(facts)
       << "</script><script nonce=\"" << nonce_ << "\">TR.done()</script>\n</body>\n</html>\n";
  // Buffered output may fail only when it is flushed, so the flush has to come before the last
  // check.
  out_.flush();
  Check();
}

void PageWriter::Check() {
  if (!out_) {
    // Read before the message is built, because that work may change errno. It can also be 0, as a
    // stream may fail without a system error.
    const int error = errno;
    throw std::runtime_error(std::string("cannot write the page: ") +
                             (error != 0 ? std::strerror(error) : "the output failed") + ".");
  }
}

}  // namespace report

/*
 * Pins down the exact text the scanner writes for one file: a JSON line, lines for people, or a
 * bare name. Tables pair awkward byte strings with the output expected for them. The JSON line is
 * checked in two ways: against a second rendering that LineFromTree builds with nlohmann-json, and
 * by parsing it back with Qt and looking at single members. One test scans a marked file in a
 * temporary folder; the other report tests fill a FileResult by hand or take one from
 * UnreadableFile, then change a field at a time and render it again.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "scan/FileScan.h"
#include "scan/Options.h"
#include "scan/Output.h"

namespace {

using scan::FileResult;
using scan::IsValidUtf8;
using scan::JsonString;
using scan::NameLine;
using scan::PrintableText;
using scan::ReportJson;
using scan::ReportText;
using scan::ScanContext;
using scan::ScanFile;
using scan::ScanTarget;
using scan::SegmentFacts;
using scan::UnreadableFile;
using scan_test_support::kMarkedFile;
using scan_test_support::ParseLine;
using testing_support::ReadAll;
using testing_support::WriteAll;

// JSON texts

struct JsonRow {
  const char* name;
  std::string text;
  std::string json;
  // Whether the text is UTF-8 as it stands; false in just the rows whose JSON holds U+FFFD (bytes
  // EF BF BD).
  bool valid;
};

// The number of U+FFFD matters as much as their presence. A cut but so far correct sequence
// becomes one (E2 82), while bytes that cannot belong together become one each: C0 AF gives two,
// ED A0 80 three, F4 90 80 80 four.
const JsonRow kJsonRows[] = {
    {"plain", "a/b.jpg", "\"a/b.jpg\"", true},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", true},
    {"control characters", "a\nb\tc\x01", "\"a\\nb\\tc\\u0001\"", true},
    {"Cyrillic", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", "\"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE\"", true},
    {"Latin-1 byte", "caf\xE9.jpg", "\"caf\xEF\xBF\xBD.jpg\"", false},
    {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
    {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
    {"cut sequence at the end", "a\xE2\x82", "\"a\xEF\xBF\xBD\"", false},
    {"four bytes", "\xF0\x9F\x93\xB7", "\"\xF0\x9F\x93\xB7\"", true},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
     false},
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages;
// without it a row would be printed as raw object bytes.
void PrintTo(const JsonRow& row, std::ostream* out) {
  *out << row.name;
}

class JsonTable : public testing::TestWithParam<JsonRow> {};

TEST_P(JsonTable, WritesEveryNameAsAValidJsonString) {
  const JsonRow& row = GetParam();
  EXPECT_EQ(JsonString(row.text), row.json);
  EXPECT_EQ(IsValidUtf8(row.text), row.valid);
  // The string is wrapped in an array because QJsonDocument takes only an array or an object at
  // the top level.
  const QByteArray line = QByteArray::fromStdString("[" + JsonString(row.text) + "]");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonTable, testing::ValuesIn(kJsonRows),
                         testing_support::RowName());

// Names shown on a terminal

struct PrintableRow {
  const char* name;
  std::string text;
  std::string shown;
};

// Each control byte is escaped on its own, so the two bytes of a C1 control give \xc2\x9b, while
// C2 A0, just past that range, stays. The zero-byte row passes its length, 4, since a string built
// from a plain literal would end at the NUL. The literal before "31m" is split because a hex
// escape would otherwise swallow the digits.
const PrintableRow kPrintableRows[] = {
    {"plain", "a/b c.jpg", "a/b c.jpg"},
    {"line feed, return and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
    {"escape and bell", "\x1b[2J\x07", "\\x1b[2J\\x07"},
    {"zero byte and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"C1 control in UTF-8",
     "a\xC2\x9B"
     "31m",
     "a\\xc2\\x9b31m"},
    {"Cyrillic and Latin-1 stay", "\xD1\x84 caf\xE9 \xC2\xA0", "\xD1\x84 caf\xE9 \xC2\xA0"},
    {"backslash stays", "a\\n", "a\\n"},
};

void PrintTo(const PrintableRow& row, std::ostream* out) {
  *out << row.name;
}

class PrintableTable : public testing::TestWithParam<PrintableRow> {};

TEST_P(PrintableTable, ControlBytesAreShownEscaped) {
  EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, PrintableTable, testing::ValuesIn(kPrintableRows),
                         testing_support::RowName());

// The line as a tree of nlohmann-json values dumps it, member for member,
// each text that is not UTF-8 with U+FFFD for its stray bytes and, for a path
// or a trace's text, its bytes in hexadecimal beside it.
std::string LineFromTree(const FileResult& result) {
  using Json = nlohmann::ordered_json;
  // dump() with its default strict handler throws type_error on bytes that are not UTF-8, so this
  // verdict does not lean on IsValidUtf8, the function under test.
  const auto valid = [](const std::string& text) {
    try {
      Json(text).dump();
      return true;
    } catch (const Json::type_error&) {
      return false;
    }
  };
  const auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      char two[3];
      // Without the cast, a signed char E9 would widen to ffffffe9 and be cut to "ff" in this
      // buffer of two digits and a NUL.
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
      out += two;
    }
    return out;
  };
  // ordered_json keeps members in the order they are added, so the order of the statements below
  // is the order the report must have. Moving one breaks the comparison.
  Json json;
  json["path"] = result.path;
  if (!valid(result.path)) {
    json["path_bytes"] = hex(result.path);
  }
  json["readable"] = result.Readable();
  if (!result.Readable()) {
    json["error"] = result.error;
  }
  // Only a readable JPEG has a verdict. Otherwise found and score are null, segments is an empty
  // array and traces is absent, whatever the result's fields hold.
  const bool verdict = result.Readable() && result.jpeg;
  // A default Json is null: an unreadable file has "jpeg":null, a readable file of another kind
  // "jpeg":false.
  json["jpeg"] = result.Readable() ? Json(result.jpeg) : Json();
  json["found"] = verdict ? Json(result.found) : Json();
  json["score"] = verdict ? Json(analysis::ImageScore(result.found)) : Json();
  // Set before the loop so that a file without segments still has "segments":[].
  json["segments"] = Json::array();
  for (const SegmentFacts& segment : verdict ? result.segments : std::vector<SegmentFacts>{}) {
    char marker[8];
    std::snprintf(marker, sizeof marker, "%04X", static_cast<unsigned>(segment.code & 0xFFFF));
    json["segments"].push_back(
        {{"marker", marker},
         {"offset", segment.offset},
         {"size", segment.size},
         {"first_hit", segment.firstHit ? Json(*segment.firstHit) : Json()}});
  }
  // The flag decides, not the list: traces that were read but came out empty still give
  // "traces":[].
  if (verdict && result.tracesRead) {
    json["traces"] = Json::array();
    for (const traces::Trace& trace : result.traces) {
      Json member = {{"kind", trace.kind},
                     {"where", trace.where},
                     {"offset", trace.offset},
                     {"text", trace.text}};
      if (!valid(trace.text)) {
        member["text_bytes"] = hex(trace.text);
      }
      // Only a software trace says whether it is an editor. The member comes last, after
      // text_bytes when there is one.
      if (trace.kind == "software") {
        member["editor"] = trace.editor;
      }
      json["traces"].push_back(member);
    }
  }
  // -1 keeps everything on one line, false leaves non-ASCII characters unescaped, and the replace
  // handler writes U+FFFD where the default one would throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(ReportJson, WritesWhatATreeOfJsonValuesDumps) {
  // Texts of every kind that JSON escapes or that is not UTF-8.
  const std::vector<std::string> texts = {"plain.jpg",
                                          "say \"cheese\".jpg",
                                          "back\\slash",
                                          "tab\there",
                                          "new\nline",
                                          std::string("nul\0byte", 8),
                                          "\x01\x1f\x7f",
                                          "\b\f\r",
                                          "caf\xC3\xA9 \xF0\x9F\x98\x80",
                                          "cut \xC3",
                                          "stray \xE9\xFF bytes",
                                          "\xED\xA0\x80 surrogate",
                                          "",
                                          "\xC2\x85 next line"};
  // Each text serves as path, inside an error message and as a trace's text, so escaping is
  // compared in all three places.
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    FileResult unreadable = UnreadableFile(text, "Cannot read \"" + text + "\".");
    EXPECT_EQ(ReportJson(unreadable), LineFromTree(unreadable));

    FileResult notJpeg;
    notJpeg.path = text;
    EXPECT_EQ(ReportJson(notJpeg), LineFromTree(notJpeg));

    FileResult jpegFile;
    jpegFile.path = text;
    jpegFile.jpeg = true;
    jpegFile.found = true;
    // The third offset, 0xFFFFFFFFFF, needs 40 bits and would come out wrong if it passed through
    // a 32-bit number.
    jpegFile.segments = {{0xFFED, 9, 15, 17},
                         {0xFFFE, 26, 4, std::nullopt},
                         {0xFFE1, 0xFFFFFFFFFFull, 65535, std::nullopt}};
    EXPECT_EQ(ReportJson(jpegFile), LineFromTree(jpegFile));
    jpegFile.found = false;
    jpegFile.segments.clear();
    // Traces read but none found, the case that must give an empty array.
    jpegFile.tracesRead = true;
    EXPECT_EQ(ReportJson(jpegFile), LineFromTree(jpegFile));
    jpegFile.traces = {{"software", "EXIF Software", 240, text},
                       {"camera", "EXIF Make and Model", 0, "A / B"}};
    EXPECT_EQ(ReportJson(jpegFile), LineFromTree(jpegFile));
    jpegFile.traces[0].editor = true;
    EXPECT_EQ(ReportJson(jpegFile), LineFromTree(jpegFile));
  }
}

TEST(ReportJson, NameThatIsNotUtf8KeepsItsExactBytesInHex) {
  FileResult result = UnreadableFile("caf\xE9.jpg", "Cannot read \"caf\xE9.jpg\": gone.");
  const QJsonObject object = ParseLine(ReportJson(result));
  EXPECT_EQ(object["path"].toString(), QString::fromUtf8("caf\xEF\xBF\xBD.jpg"));
  // The hex covers the whole path, not just the stray byte: 63 61 66 is "caf", e9 the stray byte,
  // 2e 6a 70 67 ".jpg".
  EXPECT_EQ(object["path_bytes"].toString(), "636166e92e6a7067");
  EXPECT_EQ(object["readable"], QJsonValue(false));
  EXPECT_TRUE(object["error"].toString().startsWith("Cannot read"));
  EXPECT_TRUE(object["jpeg"].isNull());

  // C3 A9 is the same letter in UTF-8, so the bytes are no longer added. The error still holds the
  // stray E9, which calls for no path_bytes.
  result.path = "caf\xC3\xA9.jpg";
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("path_bytes"));
}

// The numbers fit together: the first marker is at 9 and takes two bytes, its size of 15 counts
// from after them, and 9 + 2 + 15 = 26 is where the second marker stands.
TEST(ReportJson, SegmentsCarryTheFileOffsetsOfTheirMarkersAndFirstHits) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/marked.jpg";
  WriteAll(path, kMarkedFile);
  const QJsonObject object =
      ParseLine(ReportJson(ScanFile(ScanTarget{path, ""}, ScanContext("Photoshop"))));
  EXPECT_EQ(object["path"].toString().toStdString(), path);
  EXPECT_EQ(object["jpeg"], QJsonValue(true));
  EXPECT_EQ(object["found"], QJsonValue(true));
  EXPECT_EQ(object["score"], QJsonValue(15));
  const QJsonArray segments = object["segments"].toArray();
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].toObject()["marker"], QJsonValue("FFED"));
  EXPECT_EQ(segments[0].toObject()["offset"], QJsonValue(9));
  EXPECT_EQ(segments[0].toObject()["size"], QJsonValue(15));
  EXPECT_EQ(segments[0].toObject()["first_hit"], QJsonValue(17));
  EXPECT_EQ(segments[1].toObject()["marker"], QJsonValue("FFFE"));
  EXPECT_EQ(segments[1].toObject()["offset"], QJsonValue(26));
  EXPECT_EQ(segments[1].toObject()["size"], QJsonValue(4));
  EXPECT_TRUE(segments[1].toObject()["first_hit"].isNull());
  const jpeg::Bytes file = ReadAll(path);
  // Reads the file itself to show that first_hit counts from the start of the file: the nine
  // letters fill 17 to 25, right up to the next marker.
  EXPECT_EQ(std::string(file.begin() + 17, file.begin() + 26), "Photoshop");
}

TEST(ReportText, RedLinesAreRedOnlyWithColour) {
  FileResult found;
  found.path = "a.jpg";
  found.jpeg = true;
  found.found = true;
  // The two pieces go round the score: "a.jpg" + " scored" + " 15" + " points".
  const analysis::VerdictWording wording{" scored", " points"};
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false),
            "a.jpg scored 15 points\n    Photoshop has been found\n");
  // Only the finding is coloured, not the verdict line above it, and the colour is reset before
  // the line feed.
  EXPECT_EQ(ReportText(found, "Photoshop", wording, true),
            "a.jpg scored 15 points\n\x1b[31m    Photoshop has been found\x1b[0m\n");
  FileResult text;
  text.path = "b.jpg";
  EXPECT_EQ(ReportText(text, "Photoshop", wording, true),
            "\x1b[31mb.jpg not recognized as jpg image\x1b[0m\n");
  // An unreadable file gives no text at all, not even colour codes.
  EXPECT_EQ(ReportText(UnreadableFile("c.jpg", "gone"), "Photoshop", wording, true), "");
}

TEST(ReportText, TracesFollowTheFilesLinesOnlyWhenExplained) {
  FileResult found;
  found.path = "a.jpg";
  found.jpeg = true;
  found.found = true;
  found.tracesRead = true;
  // A text that tries to clear the screen and start a line of its own.
  found.traces = {{"software", "EXIF Software", 0xF0, "Tool\x1b[2J\nfake.jpg"},
                  {"camera", "EXIF Make and Model", 0x1A2B3C4D5EULL, "Make / Model"}};
  const analysis::VerdictWording wording{" scored", " points"};
  // Offsets are in upper-case hex without padding, and the second one needs more than 32 bits. The
  // line feed inside the first text is escaped, so each trace stays on its own line.
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false, true),
            "a.jpg scored 15 points\n"
            "    Photoshop has been found\n"
            "    software  EXIF Software  0xF0  Tool\\x1b[2J\\nfake.jpg\n"
            "    camera  EXIF Make and Model  0x1A2B3C4D5E  Make / Model\n");
  // The traces are still in the result; the last argument alone holds them back.
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false, false),
            "a.jpg scored 15 points\n    Photoshop has been found\n");
}

TEST(ReportJson, TracesKeepTheExactBytesOfATextThatIsNotUtf8) {
  FileResult result;
  result.path = "a.jpg";
  result.jpeg = true;
  result.tracesRead = true;
  result.traces = {{"software", "EXIF Software", 240, "caf\xE9 1.0"},
                   {"camera", "EXIF Make and Model", 300, "Nikon / D1"}};
  const QJsonObject object = ParseLine(ReportJson(result));
  EXPECT_FALSE(object.contains("path_bytes"));
  const QJsonArray traceList = object["traces"].toArray();
  ASSERT_EQ(traceList.size(), 2);
  const QJsonObject first = traceList[0].toObject();
  // QJsonObject::keys() is sorted, so this checks which members exist, not the order in which they
  // were written.
  EXPECT_EQ(first.keys(), (QStringList{"editor", "kind", "offset", "text", "text_bytes", "where"}));
  EXPECT_EQ(first["kind"], QJsonValue("software"));
  EXPECT_EQ(first["where"], QJsonValue("EXIF Software"));
  EXPECT_EQ(first["offset"], QJsonValue(240));
  EXPECT_EQ(first["text"].toString(), QString::fromUtf8("caf\xEF\xBF\xBD 1.0"));
  EXPECT_EQ(first["text_bytes"], QJsonValue("636166e920312e30"));
  EXPECT_FALSE(traceList[1].toObject().contains("text_bytes"));

  // Not read, or no JPEG: no member at all.
  result.tracesRead = false;
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("traces"));
  result.tracesRead = true;
  // tracesRead is set again first, so that only the missing JPEG can be the reason for leaving the
  // traces out.
  result.jpeg = false;
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("traces"));
}

TEST(NameLine, RawBytesWithNulEscapedWithLineFeeds) {
  const std::string name = "a b\n\x1b.jpg";
  // A file name cannot hold a NUL, so raw bytes ended by one stay unambiguous even with a line
  // feed inside. The NUL is built by count, since appending the literal "\0" would add nothing.
  EXPECT_EQ(NameLine(name, true), name + std::string(1, '\0'));
  EXPECT_EQ(NameLine(name, false), "a b\\n\\x1b.jpg\n");
}

}  // namespace

// The traces a JPEG file gives of the programs that made it: the header walk,
// each segment reader over small crafted segments, and real files.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jpeg/ByteSource.h"
#include "traces/Traces.h"

namespace {

using jpeg::Bytes;
using jpeg::ByteSource;
using jpeg::ByteSpan;
using jpeg::MemoryByteSource;
using testing_support::Fixture;
using testing_support::Join;
using testing_support::ReadAll;
using testing_support::Text;
using traces::kTrailerLook;
using traces::ReadAdobeTraces;
using traces::ReadExifTraces;
using traces::ReadImageResourceTraces;
using traces::ReadTraces;
using traces::ReadXmpTraces;
using traces::Trace;

Bytes Be16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
// Text with its zero bytes, which a C string would cut.
Bytes Zeros(std::size_t count) {
  return Bytes(count, 0);
}

// The file offset at which a segment's bytes begin in every crafted row, so
// that an offset relative to the segment would show as wrong.
constexpr std::uint64_t kSegmentAt = 0x100;

// ---------------------------------------------------------------- EXIF

// Numbers in the TIFF structure's byte order.
struct Order {
  bool little;
  Bytes U16(std::uint16_t v) const {
    Bytes b = Be16(v);
    return little ? Bytes{b[1], b[0]} : b;
  }
  Bytes U32(std::uint32_t v) const {
    Bytes b = Be32(v);
    return little ? Bytes{b[3], b[2], b[1], b[0]} : b;
  }
  Bytes Header(std::uint32_t ifd0) const {
    return Join({little ? Text("II") : Text("MM"), U16(42), U32(ifd0)});
  }
  // An IFD entry: tag, type, count, then the value or its offset.
  Bytes Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) const {
    return Join({U16(tag), U16(type), U32(count), value});
  }
  Bytes Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
              std::uint32_t offset) const {
    return Entry(tag, type, count, U32(offset));
  }
};

constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kLong = 4;

// The file offset of a byte of the TIFF structure.
std::uint64_t AtTiff(std::uint64_t at) {
  return kSegmentAt + 6 + at;
}

// A complete EXIF segment: IFD0 with Make, Model (inline), Software, DateTime
// and the EXIF IFD's offset; the EXIF IFD with DateTimeOriginal.
Bytes FullExif(const Order& o) {
  return Join({
      Text("Exif"),
      Zeros(2),                        // signature
      o.Header(8),                     // TIFF 0: byte order, 42, IFD0 at 8
      o.U16(5),                        // 8: five entries, 10 + 5 * 12 + 4 = 74
      o.Entry(0x010F, kAscii, 6, 74),  // 10: Make at 74
      o.Entry(0x0110, kAscii, 4, Join({Text("EOS"), Zeros(1)})),  // 22: Model in the entry, at 30
      o.Entry(0x0131, kAscii, 11, 80),                            // 34: Software at 80
      o.Entry(0x0132, kAscii, 20, 91),                            // 46: DateTime at 91
      o.Entry(0x8769, kLong, 1, 111),                             // 58: EXIF IFD at 111
      o.U32(0),                                                   // 70: no next IFD
      Text("Canon"),
      Zeros(1),  // 74: Make
      Text("Editor 1.0"),
      Zeros(1),  // 80: Software
      Text("2024:01:02 10:00:00"),
      Zeros(1),                          // 91: DateTime
      o.U16(1),                          // 111: one entry
      o.Entry(0x9003, kAscii, 20, 129),  // 113: DateTimeOriginal at 129
      o.U32(0),                          // 125: no next IFD
      Text("2023:12:31 09:00:00"),
      Zeros(1),  // 129: DateTimeOriginal
  });
}

const std::vector<Trace> kFullExifTraces = {
    {"camera", "EXIF Make and Model", AtTiff(74), "Canon / EOS"},
    {"software", "EXIF Software", AtTiff(80), "Editor 1.0"},
    {"modified", "EXIF DateTime and DateTimeOriginal", AtTiff(91),
     "2024:01:02 10:00:00 / 2023:12:31 09:00:00"},
};

struct SegmentRow {
  const char* name;
  Bytes segment;
  std::vector<Trace> expected;
};

void PrintTo(const SegmentRow& row, std::ostream* out) {
  *out << row.name;
}

class ExifRows : public testing::TestWithParam<SegmentRow> {};

TEST_P(ExifRows, GiveTheirTraces) {
  EXPECT_EQ(ReadExifTraces(ByteSpan(GetParam().segment), kSegmentAt), GetParam().expected);
}

const Order kLittle{true};
const Order kBig{false};

INSTANTIATE_TEST_SUITE_P(
    Traces, ExifRows,
    testing::Values(
        SegmentRow{"LittleEndian", FullExif(kLittle), kFullExifTraces},
        SegmentRow{"BigEndian", FullExif(kBig), kFullExifTraces},
        SegmentRow{
            "OffsetPastTheEnd",
            Join({Text("Exif"), Zeros(2), kLittle.Header(8),
                  kLittle.U16(2),  // 8: two entries
                  kLittle.Entry(0x010F, kAscii, 4,
                                Join({Text("Nik"), Zeros(1)})),  // 10: Make inline at 18
                  kLittle.Entry(0x0131, kAscii, 20, 0x1000),     // 22: Software far past the end
                  kLittle.U32(0)}),
            {{"camera", "EXIF Make and Model", AtTiff(18), "Nik"}}},
        SegmentRow{"ValueRunningPastTheEnd",
                   Join({Text("Exif"), Zeros(2), kBig.Header(8),
                         kBig.U16(1),                         // 8: one entry
                         kBig.Entry(0x0131, kAscii, 30, 26),  // 10: Software at 26, 30 bytes
                         kBig.U32(0),                         // 22
                         Text("Editor"), Zeros(1)}),          // 26: only 7 bytes there
                   {}},
        SegmentRow{"ExifIfdPointingAtIfd0",
                   Join({Text("Exif"), Zeros(2), kLittle.Header(8),
                         kLittle.U16(3),  // 8: three entries
                         kLittle.Entry(0x0132, kAscii, 4,
                                       Join({Text("abc"), Zeros(1)})),  // 10: DateTime inline at 18
                         kLittle.Entry(0x8769, kLong, 1, 8),  // 22: the EXIF IFD is IFD0 again
                         kLittle.Entry(0x9003, kAscii, 4,
                                       Join({Text("xyz"), Zeros(1)})),  // 34: not IFD0's tag
                         kLittle.U32(8)}),  // 46: the next IFD is IFD0 too
                   {}},
        SegmentRow{
            "CountThatOverflows",
            Join({Text("Exif"), Zeros(2), kBig.Header(8),
                  kBig.U16(2),                                   // 8: two entries
                  kBig.Entry(0x0131, kAscii, 0xFFFFFFFF, 0x10),  // 10: offset + count wraps to 0x0F
                  kBig.Entry(0x0110, kAscii, 0xFFFFFFF0, 0x30),  // 22: wraps to 0x20
                  kBig.U32(0)}),
            {}},
        SegmentRow{
            "EntryCountBeyondTheSegment",
            Join({Text("Exif"), Zeros(2), kLittle.Header(8),
                  kLittle.U16(0xFFFF),  // 8: far more entries than there is room for
                  kLittle.Entry(0x0131, kAscii, 4,
                                Join({Text("Ed1"), Zeros(1)})),  // 10: the only one, value at 18
                  Zeros(5)}),                                    // less than an entry
            {{"software", "EXIF Software", AtTiff(18), "Ed1"}}},
        SegmentRow{"AsciiWithoutNul",
                   Join({Text("Exif"), Zeros(2), kBig.Header(8),
                         kBig.U16(1),                        // 8: one entry
                         kBig.Entry(0x0131, kAscii, 8, 26),  // 10: Software at 26, 8 bytes
                         kBig.U32(0),                        // 22
                         Text("Editor 2XYZ")}),              // 26: no NUL within the 8
                   {{"software", "EXIF Software", AtTiff(26), "Editor 2"}}},
        SegmentRow{
            "SameDatesAreNoModification",
            Join({Text("Exif"), Zeros(2), kLittle.Header(8),
                  kLittle.U16(2),  // 8: two entries
                  kLittle.Entry(0x0132, kAscii, 4,
                                Join({Text("d1"), Zeros(2)})),  // 10: DateTime "d1"
                  kLittle.Entry(0x8769, kLong, 1, 38),          // 22: EXIF IFD at 38
                  kLittle.U32(0),                               // 34
                  kLittle.U16(1),                               // 38: one entry
                  kLittle.Entry(0x9003, kAscii, 3, Join({Text("d1"), Zeros(2)})),  // 40: "d1" again
                  kLittle.U32(0)}),
            {}},
        SegmentRow{"NotTiff",
                   Join({Text("Exif"), Zeros(2), Text("IM"), Be16(42), Be32(8), Zeros(20)}),
                   {}},
        SegmentRow{"OtherSignature", Join({Text("Exig"), Zeros(2), FullExif(kBig)}), {}}),
    [](const testing::TestParamInfo<SegmentRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- image resources

// The file offset of a byte of an APP13 segment.
std::uint64_t AtApp13(std::uint64_t at) {
  return kSegmentAt + at;
}

Bytes Utf16(std::initializer_list<std::uint16_t> units) {
  Bytes bytes;
  for (std::uint16_t unit : units) {
    const Bytes b = Be16(unit);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

class ImageResourceRows : public testing::TestWithParam<SegmentRow> {};

TEST_P(ImageResourceRows, GiveTheirTraces) {
  EXPECT_EQ(ReadImageResourceTraces(ByteSpan(GetParam().segment), kSegmentAt), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, ImageResourceRows,
    testing::Values(
        SegmentRow{"IptcOnly",
                   Join({Text("Photoshop 3.0"), Zeros(1),  // 0: signature
                         Text("8BIM"), Be16(0x0404),       // 14: IPTC, number at 18
                         Zeros(2),                         // 20: empty name, padded
                         Be32(5),                          // 22: five bytes from 26
                         Bytes{0x1C, 0x02, 0, 0, 0},       // 26: the IPTC
                         Zeros(1)}),                       // 31: padding to even
                   {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0404"}}},
        SegmentRow{
            "NamesOfOddAndEvenLength",
            Join({Text("Photoshop 3.0"), Zeros(1),      // 0: signature
                  Text("8BIM"), Be16(0x03ED),           // 14: number at 18
                  Bytes{2, 'A', 'B', 0},                // 20: name of two, padded to four
                  Be32(2), Zeros(2),                    // 24: two bytes
                  Text("8BIM"), Be16(0x040A),           // 30: number at 34
                  Bytes{1, 'C'},                        // 36: name of one, even already
                  Be32(1), Bytes{1, 0},                 // 38: one byte, padded
                  Text("8BIM"), Be16(0x0406),           // 44: number at 48
                  Zeros(2),                             // 50: empty name
                  Be32(6),                              // 52: six bytes from 56
                  Join({Be16(6), Be16(1), Be16(0)})}),  // 56: quality 6 + 4, optimized
            {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "03ED 040A 0406"},
             {"photoshop-save", "Photoshop JPEG quality", AtApp13(56), "quality 10, optimized"}}},
        SegmentRow{"ResourcePastItsBlock",
                   Join({Text("Photoshop 3.0"), Zeros(1),  // 0: signature
                         Text("8BIM"), Be16(0x0404),       // 14: number at 18
                         Zeros(2), Be32(2), Zeros(2),      // 20: empty name, two bytes
                         Text("8BIM"), Be16(0x0406),       // 28
                         Zeros(2), Be32(100),              // 34: empty name; 100 bytes from 40 ...
                         Be16(8), Be16(0)}),               // 40: ... of which four stand here
                   {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0404"}}},
        SegmentRow{
            "VersionInfoWithUnicodeNames",
            Join({Text("Photoshop 3.0"), Zeros(1),                // 0: signature
                  Text("8BIM"), Be16(0x0421),                     // 14: number at 18
                  Zeros(2),                                       // 20: empty name
                  Be32(31),                                       // 22: 31 bytes from 26
                  Be32(1), Bytes{1},                              // 26: version, merged data
                  Be32(3), Utf16({0x00C9, 'd', 0}),               // 31: writer, units at 35
                  Be32(4), Utf16({'R', 0xD83D, 0xDE00, 0xD800}),  // 41: reader, units at 45
                  Be32(1),                                        // 53: file version
                  Zeros(1)}),                                     // 57: padding to even
            {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0421"},
             {"software", "Photoshop version info", AtApp13(35),
              "\xC3\x89"
              "d"},
             // The surrogate pair as one character, the lone one as U+FFFD.
             {"software", "Photoshop version info", AtApp13(45), "R\xF0\x9F\x98\x80\xEF\xBF\xBD"}}},
        SegmentRow{"VersionInfoNameRunningPastTheData",
                   Join({Text("Photoshop 3.0"), Zeros(1),  // 0: signature
                         Text("8BIM"), Be16(0x0421),       // 14: number at 18
                         Zeros(2), Be32(11),               // 20: empty name; 11 bytes from 26
                         Be32(1), Bytes{1},                // 26: version, merged data
                         Be32(1000), Utf16({'A'}),         // 31: a thousand units said, one there
                         Zeros(1)}),                       // 37: padding to even
                   {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0421"}}},
        SegmentRow{"ProgressiveQuality",
                   Join({Text("Photoshop 3.0"), Zeros(1),  // 0: signature
                         Text("8BIM"), Be16(0x0406),       // 14: number at 18
                         Zeros(2), Be32(6),                // 20: empty name; six bytes from 26
                         Be16(0xFFFC),                     // 26: quality -4 + 4
                         Be16(0x0101), Be16(1)}),          // 28: progressive, 1 + 2 scans
                   {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0406"},
                    {"photoshop-save", "Photoshop JPEG quality", AtApp13(26),
                     "quality 0, progressive, 3 scans"}}},
        SegmentRow{"NameRunningPastTheEnd",
                   Join({Text("Photoshop 3.0"), Zeros(1),  // 0: signature
                         Text("8BIM"), Be16(0x0404),       // 14
                         Bytes{0xFF, 'a', 'b', 'c'}}),     // 20: a name of 255 said, three there
                   {}},
        SegmentRow{"OtherResourceTypeEndsTheBlock",
                   Join({Text("Photoshop 3.0"), Zeros(1),                  // 0: signature
                         Text("8BIM"), Be16(0x0404), Zeros(2), Be32(0),    // 14: number at 18
                         Text("MeSa"), Be16(0x0406), Zeros(2), Be32(0)}),  // 26: not 8BIM
                   {{"photoshop-resources", "Photoshop image resources", AtApp13(18), "0404"}}},
        SegmentRow{"OtherSignature",
                   Join({Text("Adobe_CM"), Zeros(1), Text("8BIM"), Be16(0x0404), Zeros(6)}),
                   {}}),
    [](const testing::TestParamInfo<SegmentRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- XMP

struct XmpRow {
  const char* name;
  std::string packet;
  // Each expected trace's text and where, and the text in the packet its
  // offset points at (its first occurrence).
  struct Expected {
    const char* where;
    const char* text;
    const char* at;
  };
  std::vector<Expected> expected;
};

void PrintTo(const XmpRow& row, std::ostream* out) {
  *out << row.name;
}

const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

const std::string kOpen =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const std::string kClose = "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>   \n";

class XmpRows : public testing::TestWithParam<XmpRow> {};

TEST_P(XmpRows, GiveTheirTraces) {
  const XmpRow& row = GetParam();
  const Bytes segment = Text(kXmpSignature + row.packet);
  std::vector<Trace> expected;
  for (const XmpRow::Expected& e : row.expected) {
    const std::size_t at = row.packet.find(e.at);
    ASSERT_NE(at, std::string::npos) << e.at;
    expected.push_back({"software", e.where, kSegmentAt + kXmpSignature.size() + at, e.text});
  }
  EXPECT_EQ(ReadXmpTraces(ByteSpan(segment), kSegmentAt), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, XmpRows,
    testing::Values(
        XmpRow{"Attribute",
               kOpen +
                   "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
                   " xmp:CreatorTool=\"Editor 5\"/>" +
                   kClose,
               {{"XMP CreatorTool", "Editor 5", "Editor 5"}}},
        XmpRow{"Element",
               kOpen +
                   "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                   "<xmp:CreatorTool>Editor &amp; Co</xmp:CreatorTool></rdf:Description>" +
                   kClose,
               {{"XMP CreatorTool", "Editor & Co", "Editor &amp;"}}},
        XmpRow{
            "OtherPrefixForTheNamespace",
            kOpen +
                // "xmp" bound to a namespace of its own is not the one meant.
                "<rdf:Description xmlns:xmp='http://example.com/not-xmp/' xmp:CreatorTool='Decoy'"
                " xmlns:ap='http://ns.adobe.com/xap/1.0/' ap:CreatorTool='Editor 7'/>" +
                kClose,
            {{"XMP CreatorTool", "Editor 7", "Editor 7"}}},
        XmpRow{"DefaultNamespace",
               kOpen +
                   "<rdf:Description><CreatorTool xmlns='http://ns.adobe.com/xap/1.0/'>"
                   "Editor 8</CreatorTool></rdf:Description>" +
                   kClose,
               {{"XMP CreatorTool", "Editor 8", "Editor 8"}}},
        XmpRow{"HistoryOfSeveralEvents",
               kOpen +
                   "<rdf:Description xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'"
                   " xmlns:stEvt='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#'>"
                   // Outside History, a software agent is no event of it.
                   "<stEvt:softwareAgent>Stray</stEvt:softwareAgent>"
                   "<xmpMM:History><rdf:Seq>"
                   "<rdf:li stEvt:action='created' stEvt:softwareAgent='Agent 1'/>"
                   "<rdf:li rdf:parseType='Resource'><stEvt:action>saved</stEvt:action>"
                   "<stEvt:softwareAgent>Agent 2</stEvt:softwareAgent></rdf:li>"
                   "<rdf:li><rdf:Description "
                   "xmlns:ev='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#'"
                   " ev:softwareAgent='Agent 3'/></rdf:li>"
                   "</rdf:Seq></xmpMM:History></rdf:Description>" +
                   kClose,
               {{"XMP History", "Agent 1", "Agent 1"},
                {"XMP History", "Agent 2", "Agent 2"},
                {"XMP History", "Agent 3", "Agent 3"}}},
        XmpRow{"NotWellFormed",
               kOpen +
                   "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
                   " xmp:CreatorTool='Editor 9'>" +
                   kClose,  // the Description is never closed
               {}},
        XmpRow{
            "TagSpelledByAnEntity",
            // The packet holds the tag's name only as character references
            // in an entity's value, which become markup where it is used.
            "<!DOCTYPE a [<!ENTITY t '&#60;x:Cr&#101;atorTool>Hidden&#60;/x:Cr&#101;atorTool>'>]>"
            "<a xmlns:x='http://ns.adobe.com/xap/1.0/'>&t;</a>",
            {{"XMP CreatorTool", "Hidden", "&t;"}}},
        XmpRow{"NoSoftwareNamed",
               kOpen +
                   "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
                   " xmp:CreateDate='2020-01-01' xmp:Rating='3'/>" +
                   kClose,
               {}},
        XmpRow{"OtherSignature", "<x:xmpmeta/>", {}}),
    [](const testing::TestParamInfo<XmpRow>& info) { return info.param.name; });

TEST(XmpTraces, OtherSignatureIsNotRead) {
  const Bytes segment =
      Join({Text("http://ns.adobe.com/xmp/extension/"), Zeros(1),
            Text("<a xmlns:x='http://ns.adobe.com/xap/1.0/' x:CreatorTool='E'/>")});
  EXPECT_EQ(ReadXmpTraces(ByteSpan(segment), kSegmentAt), std::vector<Trace>{});
}

TEST(XmpTraces, Utf16PacketGivesOffsetsOfItsBytes) {
  const std::string packet =
      "<a xmlns:x='http://ns.adobe.com/xap/1.0/' x:CreatorTool='Ed'><x:CreatorTool>El"
      "</x:CreatorTool></a>";
  Bytes segment = Text(kXmpSignature);
  for (char c : packet) {  // UTF-16BE without a byte order mark, as some writers store it
    segment.push_back(0);
    segment.push_back(static_cast<std::uint8_t>(c));
  }
  const std::uint64_t packetAt = kSegmentAt + kXmpSignature.size();
  EXPECT_EQ(ReadXmpTraces(ByteSpan(segment), kSegmentAt),
            (std::vector<Trace>{
                {"software", "XMP CreatorTool", packetAt + 2 * packet.find("Ed'"), "Ed"},
                {"software", "XMP CreatorTool", packetAt + 2 * packet.find("El"), "El"}}));
}

TEST(XmpTraces, Utf16LittleEndianHistoryIsRead) {
  const std::string packet =
      "<a xmlns:m='http://ns.adobe.com/xap/1.0/mm/'"
      " xmlns:e='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#'>"
      "<m:History><e:softwareAgent>Ag</e:softwareAgent></m:History></a>";
  Bytes segment = Join({Text(kXmpSignature), Bytes{0xFF, 0xFE}});
  for (char c : packet) {
    segment.push_back(static_cast<std::uint8_t>(c));
    segment.push_back(0);
  }
  const std::uint64_t packetAt = kSegmentAt + kXmpSignature.size();
  EXPECT_EQ(ReadXmpTraces(ByteSpan(segment), kSegmentAt),
            (std::vector<Trace>{
                {"software", "XMP History", packetAt + 2 + 2 * (packet.find(">Ag<") + 1), "Ag"}}));
}

// ---------------------------------------------------------------- APP14

TEST(AdobeTraces, FullAndShortSegments) {
  const Bytes full = Join({Text("Adobe"), Be16(100), Be16(0), Be16(0), Text("\x01")});
  EXPECT_EQ(ReadAdobeTraces(ByteSpan(full), kSegmentAt),
            (std::vector<Trace>{
                {"adobe-app14", "APP14 Adobe", kSegmentAt, "Adobe version 100, transform 1"}}));
  const Bytes cut = Join({Text("Adobe"), Be16(100)});
  EXPECT_EQ(ReadAdobeTraces(ByteSpan(cut), kSegmentAt),
            (std::vector<Trace>{{"adobe-app14", "APP14 Adobe", kSegmentAt, "Adobe"}}));
  EXPECT_EQ(ReadAdobeTraces(ByteSpan(Text("Adob")), kSegmentAt), std::vector<Trace>{});
}

// ---------------------------------------------------------------- the walk

// A source that counts the bytes it hands out and can fail like a file that
// shrank.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : memory_(ByteSpan(bytes)) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  ByteSpan View(std::uint64_t offset, std::size_t length) override {
    if (fail_) {
      throw std::runtime_error("the file shrank");
    }
    const ByteSpan view = memory_.View(offset, length);
    viewed += view.size;
    return view;
  }
  void Fail() { fail_ = true; }
  std::uint64_t viewed = 0;

 private:
  MemoryByteSource memory_;
  bool fail_ = false;
};

std::vector<Trace> TracesOf(const Bytes& file) {
  MemoryByteSource source{ByteSpan(file)};
  return ReadTraces(source);
}

const Bytes kSoi = {0xFF, 0xD8};
// An APP14 segment: marker, length 14, then its 12 bytes from offset + 4.
const Bytes kApp14 =
    Join({Bytes{0xFF, 0xEE}, Be16(14), Text("Adobe"), Be16(101), Zeros(4), Text("\x02")});
const std::string kApp14Text = "Adobe version 101, transform 2";

struct WalkRow {
  const char* name;
  Bytes file;
  // Where the APP14's bytes begin, or 0 when the walk must not reach it.
  std::uint64_t app14At;
};

void PrintTo(const WalkRow& row, std::ostream* out) {
  *out << row.name;
}

class WalkRows : public testing::TestWithParam<WalkRow> {};

TEST_P(WalkRows, ReachTheSegmentOrNot) {
  const WalkRow& row = GetParam();
  std::vector<Trace> expected;
  if (row.app14At != 0) {
    expected.push_back({"adobe-app14", "APP14 Adobe", row.app14At, kApp14Text});
  }
  EXPECT_EQ(TracesOf(row.file), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, WalkRows,
    testing::Values(
        WalkRow{"Plain", Join({kSoi, kApp14}), 6},
        WalkRow{"FillBytesBeforeMarkers",
                Join({kSoi, Bytes{0xFF, 0xFF, 0xFF},           // 2: three fill bytes
                      Bytes{0xFF, 0xE0}, Be16(4), Text("ab"),  // 5: APP0
                      Bytes(5000, 0xFF),                       // 11: a long run of fill
                      kApp14}),                                // 5011: APP14, bytes at 5015
                5015},
        WalkRow{"MarkersWithoutLength",
                Join({kSoi, Bytes{0xFF, 0x01},        // 2: TEM
                      Bytes{0xFF, 0xD0, 0xFF, 0xD7},  // 4: RST0, RST7
                      Bytes{0xFF, 0xD8},              // 8: another SOI
                      kApp14}),                       // 10: bytes at 14
                14},
        WalkRow{"StopsAtStartOfScan", Join({kSoi, Bytes{0xFF, 0xDA}, Be16(2), kApp14}), 0},
        WalkRow{"StopsAtEndOfImage", Join({kSoi, Bytes{0xFF, 0xD9}, kApp14}), 0},
        WalkRow{"StopsAtBytesThatAreNoMarker", Join({kSoi, Bytes{0x00}, kApp14}), 0},
        WalkRow{"StopsAtFF00", Join({kSoi, Bytes{0xFF, 0x00}, kApp14}), 0},
        WalkRow{"StopsAtLengthBelowTwo", Join({kSoi, Bytes{0xFF, 0xE2}, Be16(1), kApp14}), 0},
        WalkRow{"NeedsStartOfImage", Join({Bytes{0xFF, 0xD9}, kApp14}), 0},
        WalkRow{
            "SegmentsInTheirLengths",
            // An APP2 whose bytes look like the APP14 is skipped whole.
            Join({kSoi, Bytes{0xFF, 0xE2}, Be16(2 + kApp14.size()), kApp14,  // 2: APP2, 20 bytes
                  kApp14}),                                                  // 22: bytes at 26
            26}),
    [](const testing::TestParamInfo<WalkRow>& info) { return info.param.name; });

TEST(HeaderWalk, SegmentCutAtTheEndIsReadAsFarAsItGoes) {
  const Bytes file = Join({kSoi, Bytes{0xFF, 0xEE}, Be16(14), Text("Adobe")});
  EXPECT_EQ(TracesOf(file), (std::vector<Trace>{{"adobe-app14", "APP14 Adobe", 6, "Adobe"}}));
}

TEST(HeaderWalk, ReadsOnlyTheSegmentsItNeeds) {
  // A large ICC profile (APP2) and a large comment before the APP14: their
  // bytes are never asked for.
  const Bytes file =
      Join({kSoi, Bytes{0xFF, 0xE2}, Be16(60000), Bytes(59998, 'i'), Bytes{0xFF, 0xFE}, Be16(60000),
            Bytes(59998, 'c'), kApp14, Bytes{0xFF, 0xDA}, Be16(2), Bytes(100000, 0x55)});
  CountingSource source(file);
  EXPECT_EQ(ReadTraces(source).size(), 1u);
  // The start, three markers with their lengths, the APP14's bytes, the
  // start of scan, and the file's last bytes, where a trailer is looked for.
  EXPECT_LE(source.viewed, 2u + 3 * 4 + 12 + 4 + kTrailerLook);
}

TEST(HeaderWalk, BrokenMetadataCostsOnlyItsOwnTraces) {
  const std::string unclosed = "<a xmlns:x='http://ns.adobe.com/xap/1.0/' x:CreatorTool='E'>";
  const Bytes file =
      Join({kSoi,
            // 2: an APP1 "Exif" whose IFD0 lies far past the segment
            Bytes{0xFF, 0xE1}, Be16(2 + 14), Text("Exif"), Zeros(2), kBig.Header(0x7000),
            // 20: an APP1 XMP packet of 60 bytes whose element is never closed
            Bytes{0xFF, 0xE1}, Be16(2 + 29 + 60), Text(kXmpSignature), Text(unclosed),
            // 113: an APP13 with one resource, number at 135
            Bytes{0xFF, 0xED}, Be16(2 + 26), Text("Photoshop 3.0"), Zeros(1), Text("8BIM"),
            Be16(0x0404), Zeros(2), Be32(0),
            // 143: bytes at 147
            kApp14});
  ASSERT_EQ(unclosed.size(), 60u);
  EXPECT_EQ(TracesOf(file),
            (std::vector<Trace>{{"photoshop-resources", "Photoshop image resources", 135, "0404"},
                                {"adobe-app14", "APP14 Adobe", 147, kApp14Text}}));
}

TEST(HeaderWalk, ReadFailureOfTheSourceIsThrown) {
  const Bytes file = Join({kSoi, kApp14});
  CountingSource source(file);
  source.Fail();
  EXPECT_THROW(ReadTraces(source), std::runtime_error);
}

// ---------------------------------------------------------------- real files

// Test images of a public metadata tool's test suite (see fixtures/README.md);
// every offset below was checked by hand against the file's bytes.
TEST(RealFiles, EditedInPhotoshop) {
  const Bytes bytes = ReadAll(Fixture("ExifTool.jpg"));
  MemoryByteSource file{ByteSpan(bytes)};
  EXPECT_EQ(
      ReadTraces(file),
      (std::vector<Trace>{
          {"camera", "EXIF Make and Model", 0xC6, "FUJIFILM / FinePix2400Zoom"},
          {"software", "EXIF Software", 0xF0, "Adobe Photoshop 7.0"},
          {"modified", "EXIF DateTime and DateTimeOriginal", 0x104,
           "2004:02:26 09:36:46 / 2001:05:19 18:36:41"},
          // The test images' maker shrank the picture and kept EXIF.
          {"dimensions", "EXIF PixelXDimension and frame", 0x222, "EXIF 100 x 80, image 8 x 8"},
          {"photoshop-resources", "Photoshop image resources", 0x4DF5,
           "0404 0425 03E9 03ED 0426 040D 0419 03F3 040A 040B 2710 03F5 03F8 0408 041E 041A "
           "0414 0421 0406"},
          {"software", "Photoshop version info", 0x5524, "Adobe Photoshop"},
          {"software", "Photoshop version info", 0x5546, "Adobe Photoshop 7.0"},
          {"photoshop-save", "Photoshop JPEG quality", 0x557D, "quality 7, standard"},
          {"adobe-app14", "APP14 Adobe", 0x5597, "Adobe version 100, transform 1"},
          {"quantization", "DQT", 0x55BC, "custom tables, about quality 64"},
          // An "AXS" trailer of another metadata format after the image.
          {"trailer", "after end of image", 0x56B1, "3913 bytes"}}));
}

TEST(RealFiles, OthersAsTheyStand) {
  struct File {
    const char* name;
    std::vector<Trace> traces;
  };
  const std::vector<File> files = {
      // A UTF-16 XMP packet without CreatorTool or History gives nothing.
      {"XMP.jpg",
       {{"layout", "segment order", 2, "APP0 APP1"},
        {"camera", "EXIF Make and Model", 0xD8, "FUJIFILM / FinePix2400Zoom"},
        {"software", "EXIF Software", 0x101, "Adobe Photoshop 7.0"},
        {"modified", "EXIF DateTime and DateTimeOriginal", 0x115,
         "2004:02:26 09:36:46 / 2001:05:19 18:36:41"},
        {"dimensions", "EXIF PixelXDimension and frame", 0x234, "EXIF 100 x 80, image 8 x 8"},
        {"adobe-app14", "APP14 Adobe", 0x2745, "Adobe version 100, transform 1"},
        {"quantization", "DQT", 0x2755, "custom tables, about quality 64"}}},
      // An APP13 that holds IPTC, a caption and a URL, but nothing Photoshop
      // itself writes.
      {"PhotoMechanic.jpg",
       {{"photoshop-resources", "Photoshop image resources", 0x18, "0404 03ED 040A"},
        {"quantization", "DQT", 0xC19, "custom tables, about quality 64"},
        // IPTC records again, after the image.
        {"trailer", "after end of image", 0xD0E, "75 bytes"}}},
      {"Nikon.jpg",
       {{"camera", "EXIF Make and Model", 0xAA, "NIKON / E775"},
        {"software", "EXIF Software", 0xC6, "E775v1.3u"},
        {"dimensions", "EXIF PixelXDimension and frame", 0x1D2, "EXIF 1600 x 1200, image 8 x 8"},
        // "<Dummy thumbnail>" in its place.
        {"thumbnail", "EXIF thumbnail", 0x592, "no frame header at 0x592, 28 bytes"},
        {"quantization", "DQT", 0x5B2, "custom tables, about quality 64"}}},
      // Edited in another program, which says so.
      {"GE.jpg",
       {{"layout", "segment order", 2, "APP0 APP1"},
        {"camera", "EXIF Make and Model", 0xC2, "General Imaging Co. / E1035"},
        {"software", "EXIF Software", 0xEC, "GIMP 2.6.3"},
        {"modified", "EXIF DateTime and DateTimeOriginal", 0xF8,
         "2009:07:05 23:58:52 / 2008:09:17 04:18:57"},
        {"thumbnail", "EXIF thumbnail", 0x4A6, "no frame header at 0x4A6, 28 bytes"},
        {"quantization", "DQT", 0x4C6, "custom tables, about quality 64"}}},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = ReadAll(Fixture(f.name));
    MemoryByteSource source{ByteSpan(bytes)};
    EXPECT_EQ(ReadTraces(source), f.traces);
  }
}

}  // namespace

// The standard XMP packet in APP1, read with expat in namespace mode: writers
// choose their own prefixes and write a property as an attribute or as an
// element, so only the namespace and the local name say what a value is.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "traces/SegmentBytes.h"
#include "traces/Traces.h"

namespace traces {

namespace {

constexpr char kSignature[] = "http://ns.adobe.com/xap/1.0/\0";
constexpr std::size_t kSignatureLength = 29;

// Expat joins a namespace and a local name with this character; no namespace
// URI holds a space.
constexpr char kSeparator = ' ';
const std::string kCreatorTool = "http://ns.adobe.com/xap/1.0/ CreatorTool";
const std::string kHistory = "http://ns.adobe.com/xap/1.0/mm/ History";
const std::string kSoftwareAgent = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent# softwareAgent";

// How the packet's characters are stored, so that a start tag's bytes can be
// read for where each attribute's value begins.
struct Units {
  std::size_t width = 1;  // 1 for UTF-8, 2 for UTF-16
  bool little = false;

  explicit Units(jpeg::ByteSpan packet) {
    if (packet.size >= 2 &&
        ((packet[0] == 0xFE && packet[1] == 0xFF) || (packet[0] == 0x00 && packet[1] != 0x00))) {
      width = 2;
    } else if (packet.size >= 2 && ((packet[0] == 0xFF && packet[1] == 0xFE) ||
                                    (packet[0] != 0x00 && packet[1] == 0x00))) {
      width = 2;
      little = true;
    }
  }

  // The character at `at`, or 0 past the end.
  std::uint32_t At(jpeg::ByteSpan packet, std::size_t at) const {
    if (at >= packet.size || packet.size - at < width) {
      return 0;
    }
    if (width == 1) {
      return packet[at];
    }
    return little ? (packet[at] | (packet[at + 1] << 8)) : ((packet[at] << 8) | packet[at + 1]);
  }
};

bool IsXmlSpace(std::uint32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The packet offsets where the values of a start tag's attributes begin, in
// the order they stand, the namespace declarations left out as expat leaves
// them out. The tag is well-formed, since expat has just reported it.
std::vector<std::size_t> AttributeValueOffsets(jpeg::ByteSpan packet, const Units& units,
                                               std::size_t tagAt, std::size_t tagLength) {
  std::vector<std::size_t> offsets;
  const std::size_t end = tagAt + tagLength;
  const std::size_t w = units.width;
  std::size_t at = tagAt + w;  // past '<'
  while (at < end && !IsXmlSpace(units.At(packet, at)) && units.At(packet, at) != '>' &&
         units.At(packet, at) != '/') {
    at += w;
  }
  while (at < end) {
    while (at < end && IsXmlSpace(units.At(packet, at))) {
      at += w;
    }
    const std::size_t nameAt = at;
    while (at < end && units.At(packet, at) != '=' && !IsXmlSpace(units.At(packet, at)) &&
           units.At(packet, at) != '>' && units.At(packet, at) != '/') {
      at += w;
    }
    if (at == nameAt) {
      break;  // '/>' or '>'
    }
    // "xmlns" or "xmlns:..." declares a namespace and is no attribute to expat.
    bool declaration = (at - nameAt) / w >= 5;
    static const char kXmlns[] = "xmlns";
    for (std::size_t i = 0; declaration && i < 5; ++i) {
      declaration = units.At(packet, nameAt + i * w) == static_cast<std::uint32_t>(kXmlns[i]);
    }
    if (declaration && (at - nameAt) / w > 5) {
      declaration = units.At(packet, nameAt + 5 * w) == ':';
    }
    while (at < end && units.At(packet, at) != '\'' && units.At(packet, at) != '"') {
      at += w;
    }
    const std::uint32_t quote = units.At(packet, at);
    at += w;
    if (!declaration) {
      offsets.push_back(at);
    }
    while (at < end && units.At(packet, at) != quote) {
      at += w;
    }
    at += w;
  }
  return offsets;
}

struct Reader {
  jpeg::ByteSpan packet;
  Units units;
  std::uint64_t packetOffset = 0;
  XML_Parser parser = nullptr;
  std::vector<Trace> traces;

  int depth = 0;
  // The depth of the open xmpMM:History element, 0 when none is open.
  int historyDepth = 0;
  // The element whose text is being gathered, 0 when none.
  int textDepth = 0;
  const char* textWhere = nullptr;
  std::string text;
  std::uint64_t textAt = 0;
  bool sawText = false;

  explicit Reader(jpeg::ByteSpan bytes) : packet(bytes), units(bytes) {}

  // The "where" of a property with this expanded name, or nullptr when it is
  // none of the traces'.
  const char* WhereOf(const char* name) const {
    if (kCreatorTool == name) {
      return "XMP CreatorTool";
    }
    if (historyDepth != 0 && kSoftwareAgent == name) {
      return "XMP History";
    }
    return nullptr;
  }

  void Start(const char* name, const char** attributes) {
    ++depth;
    const auto tagAt = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
    const auto tagLength = static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
    // An element inside a property's value ends the value as a simple text.
    textDepth = 0;
    if (historyDepth == 0 && kHistory == name) {
      historyDepth = depth;
    }
    std::vector<std::size_t> valueAt;
    std::size_t index = 0;
    for (const char** attribute = attributes; attribute[0] != nullptr; attribute += 2, ++index) {
      const char* where = WhereOf(attribute[0]);
      if (where == nullptr || attribute[1][0] == '\0') {
        continue;
      }
      if (valueAt.empty()) {
        valueAt = AttributeValueOffsets(packet, units, tagAt, tagLength);
      }
      const std::size_t at = index < valueAt.size() ? valueAt[index] : tagAt;
      traces.push_back({"software", where, packetOffset + at, attribute[1]});
    }
    if (const char* where = WhereOf(name)) {
      textDepth = depth;
      textWhere = where;
      text.clear();
      sawText = false;
    }
  }

  void End() {
    if (textDepth == depth && !text.empty()) {
      traces.push_back({"software", textWhere, textAt, text});
    }
    if (textDepth == depth) {
      textDepth = 0;
    }
    if (historyDepth == depth) {
      historyDepth = 0;
    }
    --depth;
  }

  void Characters(const char* characters, int length) {
    if (textDepth != depth) {
      return;
    }
    if (!sawText) {
      sawText = true;
      textAt = packetOffset + static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser));
    }
    text.append(characters, static_cast<std::size_t>(length));
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  static_cast<Reader*>(data)->Start(name, attributes);
}
void XMLCALL OnEnd(void* data, const XML_Char*) {
  static_cast<Reader*>(data)->End();
}
void XMLCALL OnCharacters(void* data, const XML_Char* characters, int length) {
  static_cast<Reader*>(data)->Characters(characters, length);
}

// The UTF-16 form of an ASCII text as it stands in either byte order: its
// letters with a zero byte between each two.
std::string Wide(const std::string& text) {
  std::string wide;
  for (const char c : text) {
    if (!wide.empty()) {
      wide += '\0';
    }
    wide += c;
  }
  return wide;
}

// Each text that sends a packet to the parse, in one-byte characters (UTF-8,
// Latin-1, ASCII) and in two-byte ones (UTF-16), the only encodings expat
// reads unaided.
const std::string kLookFor[] = {"CreatorTool", "softwareAgent", "<!"};
const std::string kLookForWide[] = {Wide("CreatorTool"), Wide("softwareAgent"), Wide("<!")};

}  // namespace

bool detail::XmpMayHoldTraces(jpeg::ByteSpan packet) {
  // A name in markup is written out in full, so a packet that holds neither
  // local name has no trace. Only a document type declaration could make
  // markup of other bytes (an entity whose value spells a tag with character
  // references), and it begins "<!", as comments and CDATA do. XML allows
  // no U+0000, so a packet with a zero byte is UTF-16 (where markup always
  // has them) or no well-formed packet at all; one without is not UTF-16.
  const bool wide = std::memchr(packet.data, 0, packet.size) != nullptr;
  for (const std::string& text : wide ? kLookForWide : kLookFor) {
    if (::memmem(packet.data, packet.size, text.data(), text.size()) != nullptr) {
      return true;
    }
  }
  return false;
}

std::vector<Trace> detail::ParseXmpTraces(jpeg::ByteSpan bytes, std::uint64_t offset) {
  if (!detail::StartsWith(bytes, kSignature, kSignatureLength) ||
      bytes.size - kSignatureLength > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  Reader reader(jpeg::ByteSpan(bytes.data + kSignatureLength, bytes.size - kSignatureLength));
  reader.packetOffset = offset + kSignatureLength;
  XML_Parser parser = XML_ParserCreateNS(nullptr, kSeparator);
  if (parser == nullptr) {
    return {};
  }
  reader.parser = parser;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnCharacters);
  const XML_Status status = XML_Parse(parser, reinterpret_cast<const char*>(reader.packet.data),
                                      static_cast<int>(reader.packet.size), XML_TRUE);
  XML_ParserFree(parser);
  // A packet that is not well-formed says nothing for certain.
  if (status != XML_STATUS_OK) {
    return {};
  }
  return std::move(reader.traces);
}

std::vector<Trace> ReadXmpTraces(jpeg::ByteSpan bytes, std::uint64_t offset) {
  // Most packets name no software at all (cameras, catalogue tools): they are
  // passed over without the parse, which costs ten times the look or more.
  if (!detail::StartsWith(bytes, kSignature, kSignatureLength) ||
      !detail::XmpMayHoldTraces(
          jpeg::ByteSpan(bytes.data + kSignatureLength, bytes.size - kSignatureLength))) {
    return {};
  }
  return detail::ParseXmpTraces(bytes, offset);
}

}  // namespace traces

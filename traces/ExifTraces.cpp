// EXIF in APP1: a TIFF structure after "Exif\0\0". Only IFD0 and the EXIF IFD
// are read, each at most once, so no chain of IFD offsets can make the reader
// loop.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "traces/SegmentBytes.h"
#include "traces/Traces.h"

namespace traces {

namespace {

using detail::Fits;

constexpr char kExifSignature[] = "Exif\0\0";
constexpr std::size_t kExifSignatureLength = 6;
constexpr std::size_t kTiffHeaderLength = 8;
constexpr std::size_t kEntryLength = 12;
constexpr std::uint16_t kTiffMagic = 42;

constexpr std::uint16_t kMakeTag = 0x010F;
constexpr std::uint16_t kModelTag = 0x0110;
constexpr std::uint16_t kSoftwareTag = 0x0131;
constexpr std::uint16_t kDateTimeTag = 0x0132;
constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kDateTimeOriginalTag = 0x9003;
constexpr std::uint16_t kPixelXDimensionTag = 0xA002;
constexpr std::uint16_t kPixelYDimensionTag = 0xA003;
constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kOrientationTag = 0x0112;

// Field types whose count is a count of bytes: BYTE, ASCII, UNDEFINED. Some
// writers store text as the first or the last.
constexpr std::uint16_t kByteType = 1;
constexpr std::uint16_t kAsciiType = 2;
constexpr std::uint16_t kUndefinedType = 7;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::uint16_t kIfdType = 13;

// A text value of an IFD entry and where its first byte lies in the TIFF
// structure.
struct TextValue {
  std::uint64_t at = 0;
  std::string text;
};

class Tiff {
 public:
  explicit Tiff(jpeg::ByteSpan bytes) : bytes_(bytes) {}

  // Reads the byte order and IFD0's offset; false when the header is not TIFF.
  bool ReadHeader(std::uint32_t& ifd0) {
    if (bytes_.size < kTiffHeaderLength) {
      return false;
    }
    if (bytes_[0] == 'I' && bytes_[1] == 'I') {
      little_ = true;
    } else if (bytes_[0] == 'M' && bytes_[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    if (U16(2) != kTiffMagic) {
      return false;
    }
    ifd0 = U32(4);
    return true;
  }

  // Calls `visit(entryAt)` for each entry of the IFD at `ifd` that lies wholly
  // inside the structure.
  template <typename Visit>
  void ForEachEntry(std::uint32_t ifd, Visit visit) const {
    if (!Fits(ifd, 2, bytes_.size)) {
      return;
    }
    const std::uint64_t count = U16(ifd);
    const std::uint64_t room = (bytes_.size - ifd - 2) / kEntryLength;
    const std::uint64_t entries = count < room ? count : room;
    for (std::uint64_t i = 0; i < entries; ++i) {
      visit(static_cast<std::size_t>(ifd + 2 + i * kEntryLength));
    }
  }

  std::uint16_t Tag(std::size_t entry) const { return U16(entry); }

  // The offset of the IFD that follows the one at `ifd`, or nothing when the
  // link does not lie inside the structure or is zero.
  std::optional<std::uint32_t> NextIfd(std::uint32_t ifd) const {
    if (!Fits(ifd, 2, bytes_.size)) {
      return std::nullopt;
    }
    const std::uint64_t link = ifd + 2 + std::uint64_t{U16(ifd)} * kEntryLength;
    if (!Fits(link, 4, bytes_.size)) {
      return std::nullopt;
    }
    const std::uint32_t next = U32(static_cast<std::size_t>(link));
    return next != 0 ? std::optional<std::uint32_t>(next) : std::nullopt;
  }

  // The value of an entry of one SHORT or LONG, as EXIF stores sizes and
  // offsets; nothing for another type or count.
  std::optional<TextValue> NumberAt(std::size_t entry, std::uint32_t& number) const {
    const std::uint16_t type = U16(entry + 2);
    if ((type != kShortType && type != kLongType) || U32(entry + 4) != 1) {
      return std::nullopt;
    }
    number = type == kShortType ? U16(entry + 8) : U32(entry + 8);
    TextValue value;
    value.at = entry + 8;
    return value;
  }

  std::size_t size() const { return bytes_.size; }

  // The entry's text, up to its first zero byte, or nothing when its type is
  // not one of bytes or its bytes do not lie inside the structure.
  std::optional<TextValue> Text(std::size_t entry) const {
    const std::uint16_t type = U16(entry + 2);
    if (type != kAsciiType && type != kByteType && type != kUndefinedType) {
      return std::nullopt;
    }
    const std::uint64_t count = U32(entry + 4);
    // Four bytes or fewer stand in the entry itself, more at an offset.
    const std::uint64_t at = count <= 4 ? entry + 8 : U32(entry + 8);
    if (!Fits(at, count, bytes_.size)) {
      return std::nullopt;
    }
    TextValue value;
    value.at = at;
    const char* first = reinterpret_cast<const char*>(bytes_.data + at);
    for (std::uint64_t i = 0; i < count && first[i] != '\0'; ++i) {
      value.text += first[i];
    }
    return value;
  }

  // The offset an entry of one LONG (or IFD) points to.
  std::optional<std::uint32_t> Pointer(std::size_t entry) const {
    const std::uint16_t type = U16(entry + 2);
    if ((type != kLongType && type != kIfdType) || U32(entry + 4) != 1) {
      return std::nullopt;
    }
    return U32(entry + 8);
  }

 private:
  std::uint16_t U16(std::size_t at) const {
    const std::uint8_t* p = bytes_.data + at;
    return little_ ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : detail::BigEndian16(p);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint8_t* p = bytes_.data + at;
    return little_ ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                      (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24))
                   : detail::BigEndian32(p);
  }

  jpeg::ByteSpan bytes_;
  bool little_ = false;
};

// The first entry's value wins when a tag stands twice.
void Keep(std::optional<TextValue>& slot, std::optional<TextValue> value) {
  if (!slot && value && !value->text.empty()) {
    slot = std::move(value);
  }
}

}  // namespace

std::vector<Trace> ReadExifTraces(jpeg::ByteSpan bytes, std::uint64_t offset) {
  return detail::ReadExif(bytes, offset, nullptr);
}

std::vector<Trace> detail::ReadExif(jpeg::ByteSpan bytes, std::uint64_t offset, ExifFacts* facts) {
  std::vector<Trace> traceList;
  if (!detail::StartsWith(bytes, kExifSignature, kExifSignatureLength)) {
    return traceList;
  }
  Tiff tiff(jpeg::ByteSpan(bytes.data + kExifSignatureLength, bytes.size - kExifSignatureLength));
  const std::uint64_t tiffOffset = offset + kExifSignatureLength;
  std::uint32_t ifd0 = 0;
  if (!tiff.ReadHeader(ifd0)) {
    return traceList;
  }

  std::optional<TextValue> make, model, software, dateTime, dateTimeOriginal;
  std::optional<std::uint32_t> exifIfd;
  std::optional<TextValue> pixelX, pixelY;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<TextValue> orientation;
  std::uint32_t orientationValue = 1;
  tiff.ForEachEntry(ifd0, [&](std::size_t entry) {
    switch (tiff.Tag(entry)) {
      case kOrientationTag:
        if (!orientation) {
          orientation = tiff.NumberAt(entry, orientationValue);
        }
        break;
      case kMakeTag:
        Keep(make, tiff.Text(entry));
        break;
      case kModelTag:
        Keep(model, tiff.Text(entry));
        break;
      case kSoftwareTag:
        Keep(software, tiff.Text(entry));
        break;
      case kDateTimeTag:
        Keep(dateTime, tiff.Text(entry));
        break;
      case kExifIfdTag:
        if (!exifIfd) {
          exifIfd = tiff.Pointer(entry);
        }
        break;
      default:
        break;
    }
  });
  // An EXIF IFD that is IFD0 again holds nothing of its own.
  if (exifIfd && *exifIfd != ifd0) {
    tiff.ForEachEntry(*exifIfd, [&](std::size_t entry) {
      switch (tiff.Tag(entry)) {
        case kDateTimeOriginalTag:
          Keep(dateTimeOriginal, tiff.Text(entry));
          break;
        case kPixelXDimensionTag:
          if (!pixelX) {
            pixelX = tiff.NumberAt(entry, width);
          }
          break;
        case kPixelYDimensionTag:
          if (!pixelY) {
            pixelY = tiff.NumberAt(entry, height);
          }
          break;
        default:
          break;
      }
    });
  }
  if (facts != nullptr) {
    facts->present = true;
    facts->make = make.has_value();
    if (orientation && orientationValue >= 1 && orientationValue <= 8) {
      facts->orientation = static_cast<int>(orientationValue);
    }
    if (pixelX && pixelY && width != 0 && height != 0) {
      facts->size = ExifFacts::Size{width, height, tiffOffset + pixelX->at};
    }
    // IFD1, the thumbnail's, follows IFD0; a link back to IFD0 holds nothing.
    const std::optional<std::uint32_t> ifd1 = tiff.NextIfd(ifd0);
    if (ifd1 && *ifd1 != ifd0) {
      std::optional<TextValue> start, length;
      std::uint32_t startValue = 0;
      std::uint32_t lengthValue = 0;
      tiff.ForEachEntry(*ifd1, [&](std::size_t entry) {
        if (tiff.Tag(entry) == kThumbnailOffsetTag && !start) {
          start = tiff.NumberAt(entry, startValue);
        } else if (tiff.Tag(entry) == kThumbnailLengthTag && !length) {
          length = tiff.NumberAt(entry, lengthValue);
        }
      });
      if (start && length && lengthValue != 0 && Fits(startValue, lengthValue, tiff.size())) {
        facts->thumbnail = ExifFacts::Thumbnail{
            tiffOffset + startValue,
            jpeg::ByteSpan(bytes.data + kExifSignatureLength + startValue, lengthValue)};
      }
    }
  }

  if (software) {
    traceList.push_back({"software", "EXIF Software", tiffOffset + software->at, software->text});
  }
  if (make || model) {
    const TextValue& first = make ? *make : *model;
    const std::string text = make && model ? make->text + " / " + model->text : first.text;
    traceList.push_back({"camera", "EXIF Make and Model", tiffOffset + first.at, text});
  }
  if (dateTime && dateTimeOriginal && dateTime->text != dateTimeOriginal->text) {
    traceList.push_back({"modified", "EXIF DateTime and DateTimeOriginal",
                         tiffOffset + dateTime->at,
                         dateTime->text + " / " + dateTimeOriginal->text});
  }
  detail::InFileOrder(traceList);
  return traceList;
}

}  // namespace traces

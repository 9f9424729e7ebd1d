#include "scan/FileScan.h"

#include <exception>

#include "analysis/ImageAnalysis.h"
#include "jpeg/FileLoad.h"
#include "jpeg/JpgFile.h"
#include "os/MappedFile.h"

namespace {

// Up to this size a file is read whole rather than mapped: one read of it
// costs less than mapping it, taking the faults and unmapping it again, and
// mapping does not scale over threads, which share one address space.
constexpr std::uint64_t kReadRatherThanMap = 128 * 1024;

// The marker code's two bytes stand between a segment's offset and its data.
constexpr std::uint64_t kCodeSize = 2;

std::vector<SegmentFacts> SegmentsOf(const JpgFile& jpg, const std::string& needle) {
  std::vector<SegmentFacts> segments;
  for (const auto& marker : jpg.markers) {
    SegmentFacts facts{marker->code, marker->offset, marker->data.size(), std::nullopt};
    if (const auto hit = FirstHitInMarker(*marker, needle)) {
      facts.firstHit = marker->offset + kCodeSize + *hit;
    }
    segments.push_back(facts);
  }
  return segments;
}

FileResult ScanMapped(const std::string& path, const std::string& needle) {
  const os::MappedFile file(path, kReadRatherThanMap);
  // The window refuses to load such a file, so no verdict is given here either.
  RefuseTooLarge(path, file.Size());
  const ByteSpan bytes(file.Data(), static_cast<std::size_t>(file.Size()));
  FileResult result;
  result.path = path;
  result.jpeg = IsJpegSignature(bytes) == 1;
  if (!result.jpeg) {
    return result;
  }
  JpgFile jpg;
  jpg.ScanMarkers(bytes);
  result.found = FindInMarkers(jpg, bytes, needle);
  result.segments = SegmentsOf(jpg, needle);
  return result;
}

}  // namespace

FileResult UnreadableFile(const std::string& path, const std::string& error) {
  FileResult result;
  result.path = path;
  result.error = error;
  return result;
}

FileResult ScanFile(const std::string& path, const std::string& needle) {
  try {
    return ScanMapped(path, needle);
  } catch (const std::exception& error) {
    return UnreadableFile(path, error.what());
  } catch (...) {
    return UnreadableFile(path, "Cannot read \"" + path + "\".");
  }
}

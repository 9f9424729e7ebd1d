#include "scan/FileScan.h"

#include <exception>

#include "analysis/ImageAnalysis.h"
#include "jpeg/FileByteSource.h"
#include "jpeg/FileLoad.h"
#include "jpeg/JpgFile.h"

namespace {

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

FileResult ScanFrom(const std::string& path, const std::string& needle, ScanWants wants,
                    bool listedAsRegular, ReadRoom* room) {
  FileByteSource source(path, listedAsRegular, room);
  // The window refuses to load such a file, so no verdict is given here either.
  RefuseTooLarge(path, source.Size());
  FileResult result;
  result.path = path;
  result.jpeg = IsJpegSignature(source.View(0, 2)) == 1;
  if (!result.jpeg) {
    return result;
  }
  JpgFile jpg;
  if (wants.segments) {
    jpg.ScanMarkers(source);
  } else {
    // The segments up to the first that holds the needle give the verdict
    // the whole list gives.
    jpg.ScanMarkersUntil(source, [&needle](const BaseMarker& marker) {
      return FirstHitInMarker(marker, needle).has_value();
    });
  }
  result.found = FindInMarkers(jpg, source, needle);
  if (wants.segments) {
    result.segments = SegmentsOf(jpg, needle);
  }
  if (wants.traces) {
    result.traces = ReadTraces(source);
    result.tracesRead = true;
  }
  return result;
}

}  // namespace

FileResult UnreadableFile(const std::string& path, const std::string& error) {
  FileResult result;
  result.path = path;
  result.error = error;
  return result;
}

FileResult ScanFile(const std::string& path, const std::string& needle, ScanWants wants,
                    bool listedAsRegular, ReadRoom* room) {
  try {
    return ScanFrom(path, needle, wants, listedAsRegular, room);
  } catch (const std::exception& error) {
    return UnreadableFile(path, error.what());
  } catch (...) {
    return UnreadableFile(path, "Cannot read \"" + path + "\".");
  }
}

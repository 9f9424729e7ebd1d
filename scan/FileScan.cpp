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

FileResult ScanFrom(const std::string& path, const std::string& needle, bool withTraces,
                    bool listedAsRegular) {
  FileByteSource source(path, listedAsRegular);
  // The window refuses to load such a file, so no verdict is given here either.
  RefuseTooLarge(path, source.Size());
  FileResult result;
  result.path = path;
  result.jpeg = IsJpegSignature(source.View(0, 2)) == 1;
  if (!result.jpeg) {
    return result;
  }
  JpgFile jpg;
  jpg.ScanMarkers(source);
  result.found = FindInMarkers(jpg, source, needle);
  result.segments = SegmentsOf(jpg, needle);
  if (withTraces) {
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

FileResult ScanFile(const std::string& path, const std::string& needle, bool withTraces,
                    bool listedAsRegular) {
  try {
    return ScanFrom(path, needle, withTraces, listedAsRegular);
  } catch (const std::exception& error) {
    return UnreadableFile(path, error.what());
  } catch (...) {
    return UnreadableFile(path, "Cannot read \"" + path + "\".");
  }
}

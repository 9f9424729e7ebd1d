#include "scan/FileScan.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

#include "analysis/ImageAnalysis.h"
#include "jpeg/FileByteSource.h"
#include "jpeg/FileLoad.h"
#include "jpeg/JpgFile.h"
#include "traces/ThumbnailCheck.h"

namespace scan {

namespace {

// The marker code's two bytes stand between a segment's offset and its data.
constexpr std::uint64_t kCodeSize = 2;

FileResult ScanSource(const std::string& path, jpeg::ByteSource& source,
                      const ScanContext& context) {
  const ScanWants& wants = context.wants;
  // The window refuses to load such a file, so no verdict is given here either.
  jpeg::RefuseTooLarge(path, source.Size());
  FileResult result;
  result.path = path;
  result.jpeg = jpeg::IsJpegSignature(source.View(0, 2)) == 1;
  if (!result.jpeg) {
    return result;
  }
  // Each kept segment is searched as it is read and only its facts are kept:
  // a file padded with comments then costs one segment's bytes, not all of
  // them. Without the segments, the walk ends at the first that holds the
  // needle, which gives the verdict the whole walk gives.
  jpeg::VisitKeptSegments(source, [&](const jpeg::KeptSegment& segment) {
    const std::optional<std::size_t> hit = analysis::FirstHitIn(segment.data, context.needle);
    result.found = result.found || hit.has_value();
    if (!wants.segments) {
      return hit.has_value();
    }
    SegmentFacts facts{segment.code, segment.offset, segment.data.size, std::nullopt};
    if (hit) {
      facts.firstHit = segment.offset + kCodeSize + *hit;
    }
    result.segments.push_back(facts);
    return false;
  });
  if (wants.traces) {
    traces::ThumbnailPlace thumbnail;
    result.traces = traces::ReadTraces(source, wants.deep ? &thumbnail : nullptr);
    if (wants.deep) {
      if (std::optional<traces::Trace> pixels = traces::CompareThumbnail(source, thumbnail)) {
        // After the thumbnail's own trace, which stands at the same offset.
        const auto after = std::upper_bound(
            result.traces.begin(), result.traces.end(), pixels->offset,
            [](std::uint64_t offset, const traces::Trace& trace) { return offset < trace.offset; });
        result.traces.insert(after, std::move(*pixels));
      }
    }
    traces::MarkEditors(result.traces,
                        wants.editors != nullptr ? *wants.editors : traces::EditorTable::Shipped());
    result.tracesRead = true;
    result.assessment = traces::Assess(result.traces);
  }
  return result;
}

// Read in pieces of this size: a pipe gives what it holds, seldom more.
constexpr std::size_t kStreamPiece = 64 * 1024;

FileResult ScanStreamFrom(std::istream& input, const std::string& name,
                          const ScanContext& context) {
  jpeg::Bytes bytes;
  for (;;) {
    const std::size_t had = bytes.size();
    // One byte past the largest size is enough to refuse it, and no more is
    // held for it.
    if (had > jpeg::kLargestFileSize) {
      jpeg::RefuseTooLarge(name, had);
    }
    bytes.resize(had + kStreamPiece);
    input.read(reinterpret_cast<char*>(bytes.data() + had),
               static_cast<std::streamsize>(kStreamPiece));
    bytes.resize(had + static_cast<std::size_t>(input.gcount()));
    if (input.bad()) {
      throw std::runtime_error("Cannot read \"" + name + "\" to its end.");
    }
    if (input.eof() || input.fail()) {
      break;
    }
  }
  jpeg::MemoryByteSource source(jpeg::ByteSpan(bytes.data(), bytes.size()));
  return ScanSource(name, source, context);
}

}  // namespace

ScanContext::ScanContext(const std::string& needle, ScanWants wants)
    : needle(analysis::NeedleBytes(needle)), wants(wants) {}

FileResult ScanStream(std::istream& input, const std::string& name, const ScanContext& context) {
  try {
    return ScanStreamFrom(input, name, context);
  } catch (const std::bad_alloc&) {
    return UnreadableFile(name, "\"" + name + "\" is too large to be held in memory.");
  } catch (const std::exception& error) {
    return UnreadableFile(name, error.what());
  }
}

FileResult UnreadableFile(const std::string& path, const std::string& error) {
  FileResult result;
  result.path = path;
  result.error = error;
  return result;
}

FileResult UnscannedForMemory(const std::string& path) {
  return UnreadableFile(path, "Not enough memory to scan \"" + path + "\".");
}

FileResult ScanFile(const ScanTarget& target, const ScanContext& context,
                    jpeg::ReadBuffer* buffer) {
  const std::string& path = target.path;
  try {
    if (!target.error.empty()) {
      return UnreadableFile(path, target.error);
    }
    jpeg::FileByteSource source(path, target.regular, buffer);
    return ScanSource(path, source, context);
  } catch (const std::bad_alloc&) {
    return UnscannedForMemory(path);
  } catch (const std::exception& error) {
    return UnreadableFile(path, error.what());
  } catch (...) {
    return UnreadableFile(path, "Cannot read \"" + path + "\".");
  }
}

}  // namespace scan

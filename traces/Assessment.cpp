#include "traces/Assessment.h"

#include "traces/StructureTraces.h"

namespace traces {

namespace {

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool Turned(const Trace& trace) {
  return trace.kind == "dimensions" && EndsWith(trace.text, detail::kTurnedText);
}

// Only an editor writes these, or a program that changed the picture.
bool IsStrong(const Trace& trace) {
  if (trace.kind == "software") {
    return trace.editor || trace.where == "Photoshop version info" || trace.where == "XMP History";
  }
  return trace.kind == "photoshop-save" || trace.kind == "thumbnail-mismatch" ||
         (trace.kind == "dimensions" && !Turned(trace));
}

// Something rewrote the file, not necessarily changing the picture. A layout
// trace counts only beside a camera's, see Assess.
bool IsMedium(const Trace& trace) {
  return trace.kind == "modified" || Turned(trace) ||
         (trace.kind == "trailer" && !EndsWith(trace.text, detail::kSecondImageText));
}

}  // namespace

const char* ClassName(AssessmentClass assessed) {
  switch (assessed) {
    case AssessmentClass::kEdited:
      return "edited";
    case AssessmentClass::kLikelyEdited:
      return "likely-edited";
    case AssessmentClass::kNoEvidence:
      break;
  }
  return "no-evidence";
}

std::optional<AssessmentClass> ClassNamed(const std::string& name) {
  for (const AssessmentClass assessed :
       {AssessmentClass::kEdited, AssessmentClass::kLikelyEdited, AssessmentClass::kNoEvidence}) {
    if (name == ClassName(assessed)) {
      return assessed;
    }
  }
  return std::nullopt;
}

Assessment Assess(const std::vector<Trace>& traceList) {
  Assessment assessment;
  for (const Trace& trace : traceList) {
    if (IsStrong(trace)) {
      assessment.reasons.push_back(trace);
    }
  }
  if (!assessment.reasons.empty()) {
    assessment.assessed = AssessmentClass::kEdited;
    return assessment;
  }
  // Cameras write EXIF first; a file that names a camera and has something
  // else before it was rewritten by a program.
  bool camera = false;
  bool layout = false;
  for (const Trace& trace : traceList) {
    camera = camera || trace.kind == "camera";
    layout = layout || trace.kind == "layout";
  }
  for (const Trace& trace : traceList) {
    if (IsMedium(trace) ||
        (camera && layout && (trace.kind == "layout" || trace.kind == "camera"))) {
      assessment.reasons.push_back(trace);
    }
  }
  if (!assessment.reasons.empty()) {
    assessment.assessed = AssessmentClass::kLikelyEdited;
  }
  return assessment;
}

}  // namespace traces

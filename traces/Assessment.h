#pragma once

#include <optional>
#include <string>
#include <vector>

#include "traces/Traces.h"

namespace traces {

// What a file's traces add up to, for a person sorting pictures for signs of
// editing. The verdict (the search for "Photoshop") is not part of it.
enum class AssessmentClass { kEdited, kLikelyEdited, kNoEvidence };

// "edited", "likely-edited" or "no-evidence".
const char* ClassName(AssessmentClass assessed);
// The class of such a name, or nothing for another text.
std::optional<AssessmentClass> ClassNamed(const std::string& name);

struct Assessment {
  AssessmentClass assessed = AssessmentClass::kNoEvidence;
  // The traces that decided it, as they stand in the file's traces, in file
  // order; none for no-evidence.
  std::vector<Trace> reasons;
};

// The rules, in this one place (README's table says the same):
// - edited: a software trace the editor table names, any Photoshop version
//   info or XMP History entry, a Photoshop JPEG quality resource, a
//   dimensions trace that is not only turned, a thumbnail-mismatch;
// - likely-edited, when nothing of those: a layout trace in a file with a
//   camera trace (both are the reasons), a modified trace, a trailer that is
//   not a second image, a dimensions trace that is only turned;
// - no-evidence otherwise.
// `traceList` is a file's traces, with the editor table applied.
Assessment Assess(const std::vector<Trace>& traceList);

}  // namespace traces

#pragma once

namespace analysis {

// The fixed texts of the report lines, the same in every language. The
// language-dependent fragments come from the hidden labels instead.
inline constexpr char kNotRecognizedText[] = " not recognized as jpg image";
inline constexpr char kFoundIndentText[] = "    ";
inline constexpr char kEditorTraceText[] = "Photoshop";
inline constexpr char kHasBeenFoundText[] = " has been found";

}  // namespace analysis

#pragma once

namespace scan {

// The scanner's own texts. The report lines themselves are the window's: the
// fixed texts of the report and the language file's fragments.

inline constexpr char kProgramName[] = "tessaroll-scan";

// --help is this, the options of each group under its heading, and the
// closing text.
inline constexpr char kHelpIntroText[] =
    "Usage: tessaroll-scan [OPTIONS] PATH...\n"
    "       tessaroll-scan [OPTIONS] --files-from FILE [PATH...]\n"
    "Looks inside JPEG files for a trace of editing, as \"Analyse image\" does: the\n"
    "text \"Photoshop\" in their APP13 and comment segments. Each PATH is a file,\n"
    "scanned whatever its name (- for standard input), or a folder, walked with\n"
    "the folders below it for files whose names end in .jpg, .jpeg, .jfif, .jpe\n"
    "or .jif; links to folders are not followed.\n"
    "\n";

inline constexpr char kWhatToScanHeading[] = "What to scan:";
inline constexpr char kWhatToWriteHeading[] = "What to write:";
inline constexpr char kOtherHeading[] = "Other:";

inline constexpr char kHelpClosingText[] =
    "Results come in the order of the lists and the PATHs, each folder's files in\n"
    "the byte order of their names: for each file its verdict line, then its\n"
    "indented lines. The summary and, after half a second, a progress line go to\n"
    "standard error when it is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was read and none holds the trace\n"
    "  1  every file was read and one or more hold the trace\n"
    "  2  something could not be read (a file, a folder, a list or the language\n"
    "     file) or the command line was wrong; this wins over 1\n"
    "A file that is not a JPEG changes no status; the summary counts it apart.\n"
    "With --list-files: 2 when a folder or a list could not be read, else 0.\n";

// A PATH of this name is standard input, and its results are named so.
inline constexpr char kStandardInputName[] = "-";
inline constexpr char kTryHelpText[] = "Try \"tessaroll-scan --help\".";
inline constexpr char kNoPathText[] = "no PATH given.";
inline constexpr char kLanguageFileName[] = "language.dat";
inline constexpr char kEditorTableName[] = "editors.txt";

}  // namespace scan

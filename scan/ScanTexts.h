#pragma once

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
    "scanned whatever its name, or a folder, walked with the folders below it for\n"
    "files whose names end in .jpg or .jpeg; links to folders are not followed.\n"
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
    "Exit status: 2 when a file could not be read or was not a JPEG, else 1 when\n"
    "a file holds the trace, else 0. A wrong command line, a list that cannot be\n"
    "read or an unusable language file also give 2. With --list-files: 2 when a\n"
    "folder or a list could not be read, else 0.\n";

inline constexpr char kTryHelpText[] = "Try \"tessaroll-scan --help\".";
inline constexpr char kNoPathText[] = "no PATH given.";
inline constexpr char kLanguageFileName[] = "language.dat";

#pragma once

// The scanner's own texts. The report lines themselves are the window's: the
// fixed texts of the report and the language file's fragments.

inline constexpr char kProgramName[] = "tessaroll-scan";

inline constexpr char kHelpText[] =
    "Usage: tessaroll-scan [OPTIONS] PATH...\n"
    "Looks inside JPEG files for a trace of editing, as \"Analyse image\" does: the\n"
    "text \"Photoshop\" in their APP13 and comment segments. Each PATH is a file,\n"
    "scanned whatever its name, or a folder, walked with the folders below it for\n"
    "files whose names end in .jpg or .jpeg; links to folders are not followed.\n"
    "\n"
    "Options:\n"
    "  --json           one JSON object per file per line instead of the report\n"
    "  --lang EN|RU     the language of the report lines (default EN)\n"
    "  --captions FILE  the language file to take the report's words from; else\n"
    "                   language.dat in the current folder, else the one beside\n"
    "                   the program, else the one installed with it\n"
    "  --color WHEN     auto, always or never: warnings in red (default auto,\n"
    "                   which is off when NO_COLOR is set or the output is no\n"
    "                   terminal)\n"
    "  -j, --jobs N     files scanned at once (default: the number of processors)\n"
    "  -h, --help       this text\n"
    "  --version        the program's name, version and author\n"
    "\n"
    "Results come in the order of the PATHs, each folder's files in the byte\n"
    "order of their names.\n"
    "\n"
    "Exit status: 2 when a file could not be read or was not a JPEG, else 1 when\n"
    "a file holds the trace, else 0. A wrong command line also gives 2.\n";

inline constexpr char kTryHelpText[] = "Try \"tessaroll-scan --help\".";
inline constexpr char kNoPathText[] = "no PATH given.";
inline constexpr char kLanguageFileName[] = "language.dat";

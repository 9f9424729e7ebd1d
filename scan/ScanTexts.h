#pragma once

// The scanner's own texts. The report lines themselves are the window's: the
// fixed texts of the report and the language file's fragments.

inline constexpr char kProgramName[] = "tessaroll-scan";

inline constexpr char kHelpText[] =
    "Usage: tessaroll-scan [OPTIONS] PATH...\n"
    "       tessaroll-scan [OPTIONS] --files-from FILE [PATH...]\n"
    "Looks inside JPEG files for a trace of editing, as \"Analyse image\" does: the\n"
    "text \"Photoshop\" in their APP13 and comment segments. Each PATH is a file,\n"
    "scanned whatever its name, or a folder, walked with the folders below it for\n"
    "files whose names end in .jpg or .jpeg; links to folders are not followed.\n"
    "\n"
    "What to scan:\n"
    "  --files-from FILE  the paths listed in FILE (- for standard input), one a\n"
    "                     line, before the PATHs; empty lines are passed over\n"
    "  -0, --null         names end in NUL instead of a line feed: in the list\n"
    "                     of --files-from and in the names of -l\n"
    "  --list-files       only the paths that would be scanned, in the scan's\n"
    "                     order, one a line (with -0: NUL after each); no file\n"
    "                     is read and no language file needed\n"
    "\n"
    "What to write:\n"
    "  --json             one JSON object per file per line instead of the\n"
    "                     report, with the traces of what made each JPEG\n"
    "  --no-traces        --json without the traces (a little faster)\n"
    "  --explain          the report with one line under each JPEG's for each\n"
    "                     trace: kind, where, offset and text\n"
    "  -l, --files-with-trace\n"
    "                     only the names of the files that hold the trace\n"
    "  --files-without-trace\n"
    "                     only the names of the JPEGs that do not\n"
    "  --summary          a closing line of counts on standard error, also when\n"
    "                     it is no terminal\n"
    "  --no-summary       no closing line, also on a terminal\n"
    "  --no-progress      no progress line on the terminal of standard error\n"
    "  --lang EN|RU       the language of the report lines (default EN)\n"
    "  --captions FILE    the language file to take the report's words from;\n"
    "                     else the one beside the program, else the one\n"
    "                     installed with it (never one in the current folder)\n"
    "  --color WHEN       auto, always or never: warnings in red (default auto,\n"
    "                     which is off when NO_COLOR is set or the output is no\n"
    "                     terminal)\n"
    "\n"
    "Other:\n"
    "  -j, --jobs N       files scanned at once (default: the number of\n"
    "                     processors)\n"
    "  -h, --help         this text\n"
    "  --version          the program's name, version and author\n"
    "\n"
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

#pragma once

#include <string>
#include <vector>

#include "analysis/ImageAnalysis.h"

namespace scan {

// Where the report's words are looked for, in this order: the file named on
// the command line alone, else the one beside the program, then the one
// installed with it. A folder the user merely stands in is never looked in:
// a language.dat that came with a download must not put words in the report.
std::vector<std::string> LanguageFilePlaces(const std::string& captionsFile,
                                            const std::string& programPath);

// The same places for another of the program's data files, such as the
// editor table: `namedFile` alone when it is not empty.
std::vector<std::string> DataFilePlaces(const std::string& namedFile,
                                        const std::string& programPath, const char* name);

// The first of the places that holds a file; "" when none does.
std::string FindLanguageFile(const std::vector<std::string>& places);

// The verdict's fragments in the language ("EN" or "RU") from the language
// file, as the window's hidden labels Label5 and Label3 carry them after that
// language has been chosen: the last record for each wins, and a label with
// no record keeps its designer text. Their control bytes come escaped, as in
// names, so that the file cannot steer the terminal. Throws CustomException as
// the window's reading of the file does.
analysis::VerdictWording ReadVerdictWording(const std::string& languageFile,
                                            const std::string& language);

}  // namespace scan

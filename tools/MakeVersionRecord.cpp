// Build tool: turns a version description into the C++ source that carries the
// version record inside the executable it is linked into.
//
//   tessaroll_version_record DESCRIPTION OUTPUT.cpp

#include <exception>
#include <fstream>
#include <iostream>

#include "tools/VersionRecordWriter.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "tessaroll_version_record")
              << " DESCRIPTION OUTPUT.cpp\n";
    return 2;
  }
  const std::string descriptionPath = argv[1];
  const std::string outputPath = argv[2];
  try {
    std::ifstream in(descriptionPath);
    if (!in) {
      std::cerr << descriptionPath << ": cannot be opened\n";
      return 1;
    }
    const std::vector<std::uint8_t> record =
        version_record_tool::WriteRecord(version_record_tool::ParseDescription(in));
    std::ofstream out(outputPath, std::ios::trunc);
    out << version_record_tool::RecordSource(record, descriptionPath);
    out.close();
    if (!out) {
      std::cerr << outputPath << ": cannot be written\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << descriptionPath << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}

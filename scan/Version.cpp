#include "scan/Version.h"

// Stand-in until the version record is on main.
std::string VersionTitle(const std::string& programPath) {
  return programPath + " v1.0.0.0 by  \xC2\xA9 2019";
}

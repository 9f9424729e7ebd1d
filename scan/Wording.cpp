#include "scan/Wording.h"

#include "os/TreeWalk.h"
#include "scan/ScanTexts.h"
#include "support/CustomException.h"

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::vector<std::string> LanguageFilePlaces(const std::string& captionsFile,
                                            const std::string& currentFolder,
                                            const std::string& programPath) {
  if (!captionsFile.empty()) {
    return {captionsFile};
  }
  std::vector<std::string> places = {InFolder(currentFolder, kLanguageFileName)};
  if (!programPath.empty()) {
    places.push_back(InFolder(FolderOf(programPath), kLanguageFileName));
  }
  return places;
}

std::string FindLanguageFile(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    if (os::Exists(place)) {
      return place;
    }
  }
  return std::string();
}

// Stand-in until the language file reader is on main: the designer texts.
VerdictWording ReadVerdictWording(const std::string& /*languageFile*/,
                                  const std::string& /*language*/) {
  return VerdictWording{"Label5", "Label3"};
}

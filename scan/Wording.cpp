#include "scan/Wording.h"

#include <filesystem>
#include <system_error>

#include "lang/Captions.h"
#include "lang/Component.h"
#include "lang/LangCaptions.h"
#include "lang/LanguageFile.h"
#include "scan/Output.h"
#include "scan/ScanTexts.h"

namespace scan {

namespace {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.native();
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).native();
}

// The two labels that carry the verdict's words, so that the language file is
// applied to them exactly as to the window.
class VerdictLabels : public lang::ComponentOwner {
 public:
  int ComponentCount() const override { return 2; }
  lang::Component* Components(int index) const override { return index == 0 ? &label5_ : &label3_; }
  analysis::VerdictWording Wording() const { return {label5_.Text(), label3_.Text()}; }

 private:
  // Hidden labels of the window, reduced to their names and texts; each text
  // starts as the window's designer gave it: the label's own name.
  mutable lang::TextComponent label5_{"Label5", "Label5"};
  mutable lang::TextComponent label3_{"Label3", "Label3"};
};

}  // namespace

std::vector<std::string> LanguageFilePlaces(const std::string& captionsFile,
                                            const std::string& programPath) {
  return DataFilePlaces(captionsFile, programPath, kLanguageFileName);
}

std::vector<std::string> DataFilePlaces(const std::string& namedFile,
                                        const std::string& programPath, const char* name) {
  if (!namedFile.empty()) {
    return {namedFile};
  }
  std::vector<std::string> places;
  if (!programPath.empty()) {
    const std::string programFolder = FolderOf(programPath);
    places.push_back(InFolder(programFolder, name));
    places.push_back(InFolder(InFolder(programFolder, TESSAROLL_INSTALLED_TEXTS), name));
  }
  return places;
}

std::string FindLanguageFile(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    std::error_code error;
    if (fs::exists(place, error)) {
      return place;
    }
  }
  return std::string();
}

analysis::VerdictWording ReadVerdictWording(const std::string& languageFile,
                                            const std::string& language) {
  std::vector<lang::LangCaptions> table;
  lang::LoadCaptions(languageFile, table);
  VerdictLabels labels;
  lang::BindCaptions(table, labels);
  lang::ApplyCaptions(table, language);
  const analysis::VerdictWording wording = labels.Wording();
  return {PrintableText(wording.afterName), PrintableText(wording.afterScore)};
}

}  // namespace scan

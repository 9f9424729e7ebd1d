#include "lang/Captions.h"

#include <cstdint>

#include "lang/LanguageFile.h"

namespace lang {

namespace {

Component* FindComponent(const ComponentOwner& owner, const std::string& name) {
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    Component* component = owner.Components(i);
    if (component->Name() == name) {
      return component;
    }
  }
  return nullptr;
}

bool IsBoundTo(const LangCaptions& record) {
  return record.component != nullptr && record.component->Name() == record.name;
}

// A component that refuses its text keeps the old one; the other records are
// still applied.
void SetCaption(Component& component, const std::string& caption) {
  try {
    // Handed over as a zero-terminated text: a zero byte in the file ends the
    // caption there.
    component.SetTextBuf(std::string(caption.c_str()));
  } catch (...) {
  }
}

}  // namespace

void BindCaptions(std::vector<LangCaptions>& table, const ComponentOwner& owner) {
  for (LangCaptions& record : table) {
    if (Component* component = FindComponent(owner, record.name)) {
      record.component = component;
    }
  }
}

void ApplyCaptions(const std::vector<LangCaptions>& table,
                   const std::string& selectedLanguageText) {
  if (table.empty()) {
    return;
  }
  const std::int32_t selected = LanguageIndex(selectedLanguageText);
  for (const LangCaptions& record : table) {
    if (record.language == selected && IsBoundTo(record)) {
      SetCaption(*record.component, record.caption);
    }
  }
}

}  // namespace lang

#pragma once

#include <cstdint>
#include <string>

#include "lang/Component.h"

namespace lang {

// One record of the language file: the text that one component shows in one
// language.
struct LangCaptions {
  std::int32_t language = 0;  // as LanguageIndex gives it
  std::string name;           // the component's name, byte for byte as in the file
  std::string caption;        // byte for byte as in the file, at most 198 bytes
  // The window's component of that name, once bound; the window owns it.
  Component* component = nullptr;
};

}  // namespace lang

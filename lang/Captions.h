#pragma once

#include <string>
#include <vector>

#include "lang/Component.h"
#include "lang/LangCaptions.h"

namespace lang {

// Ties each record to the owner's first component of exactly the record's name;
// a record whose name no component has stays unbound.
void BindCaptions(std::vector<LangCaptions>& table, const ComponentOwner& owner);

// Puts the captions of the selected language ("EN" or "RU") on their bound
// components, in table order, so that the last of several records for one
// component wins. Components without such a record keep their text. Throws
// CustomException "Unknown language" for any other text, unless the table is
// empty.
void ApplyCaptions(const std::vector<LangCaptions>& table, const std::string& selectedLanguageText);

}  // namespace lang

#include "lang/MessageTexts.h"

#include <cstddef>
#include <optional>

#include "support/Text.h"

namespace lang {

namespace {

constexpr std::int32_t kEnglish = 0;
constexpr int kPlaceholders = 9;

bool IsMessageRecord(const LangCaptions& record) {
  return record.name.rfind(kMessageRecordPrefix, 0) == 0;
}

bool IsPlaceholderAt(const std::string& text, std::size_t at) {
  return at + 1 < text.size() && text[at] == '%' && text[at + 1] >= '1' &&
         text[at + 1] <= '0' + kPlaceholders;
}

// The pattern's literal pieces and, between them, the slots of its
// placeholders: piece 0, slot, piece 1, slot, ... piece n.
struct Pattern {
  std::vector<std::string> pieces;
  std::vector<std::size_t> slots;
};

Pattern Parse(const std::string& pattern) {
  Pattern parsed;
  parsed.pieces.emplace_back();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (IsPlaceholderAt(pattern, i)) {
      parsed.slots.push_back(static_cast<std::size_t>(pattern[i + 1] - '1'));
      parsed.pieces.emplace_back();
      ++i;
    } else {
      parsed.pieces.back() += pattern[i];
    }
  }
  return parsed;
}

// Each placeholder takes the text up to the first place where the next piece
// stands, and the last piece must end the text: one pass over the message,
// whatever the language file holds, so that no record can make it slow.
bool Match(const std::string& pattern, const std::string& text, std::vector<std::string>& runs) {
  const Pattern parsed = Parse(pattern);
  const std::string& first = parsed.pieces.front();
  if (text.compare(0, first.size(), first) != 0) {
    return false;
  }
  if (parsed.slots.empty()) {
    return text.size() == first.size();
  }
  std::size_t at = first.size();
  for (std::size_t k = 0; k < parsed.slots.size(); ++k) {
    const std::string& next = parsed.pieces[k + 1];
    const bool last = k + 1 == parsed.slots.size();
    std::size_t found;
    if (last) {
      if (text.size() < at + next.size() ||
          text.compare(text.size() - next.size(), next.size(), next) != 0) {
        return false;
      }
      found = text.size() - next.size();
    } else {
      found = text.find(next, at);
      if (found == std::string::npos) {
        return false;
      }
    }
    runs[parsed.slots[k]] = text.substr(at, found - at);
    at = found + next.size();
  }
  return true;
}

std::string Fill(const std::string& pattern, const std::vector<std::string>& runs) {
  std::string filled;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (IsPlaceholderAt(pattern, i)) {
      filled += runs[static_cast<std::size_t>(pattern[i + 1] - '1')];
      ++i;
    } else {
      filled += pattern[i];
    }
  }
  return filled;
}

std::string Trimmed(std::string text) {
  support::Trim(text);
  return text;
}

}  // namespace

std::string TranslateMessage(const std::vector<LangCaptions>& table, const std::string& message,
                             std::int32_t language) {
  // The program writes them in English already.
  if (language == kEnglish) {
    return message;
  }
  for (const LangCaptions& english : table) {
    if (english.language != kEnglish || !IsMessageRecord(english)) {
      continue;
    }
    std::vector<std::string> runs(kPlaceholders);
    if (!Match(Trimmed(english.caption), message, runs)) {
      continue;
    }
    std::optional<std::string> translated;
    for (const LangCaptions& record : table) {
      if (record.language == language && record.name == english.name) {
        translated = Trimmed(record.caption);
      }
    }
    return translated ? Fill(*translated, runs) : message;
  }
  return message;
}

}  // namespace lang

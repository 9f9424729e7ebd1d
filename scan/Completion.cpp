#include "scan/Completion.h"

#include <algorithm>
#include <cstring>

namespace scan {

namespace {

// The value of an option that is a file's name, as --help names it.
constexpr char kFileValue[] = "FILE";

std::string LongName(const OptionSpec& spec) {
  return std::string("--") + spec.longName;
}

std::string ShortName(const OptionSpec& spec) {
  return std::string("-") + spec.shortName;
}

// Each name of the option: its letter, then its long name.
std::vector<std::string> Names(const OptionSpec& spec) {
  std::vector<std::string> names;
  if (spec.shortName != '\0') {
    names.push_back(ShortName(spec));
  }
  if (spec.longName != nullptr) {
    names.push_back(LongName(spec));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : between) + word;
  }
  return text;
}

// The names of the options whose value is completed one way, as a pattern
// of bash's case: "--lang|--color".
std::string CasePattern(const std::vector<OptionSpec>& options, bool (*which)(const OptionSpec&)) {
  std::vector<std::string> names;
  for (const OptionSpec& spec : options) {
    if (spec.argument != nullptr && which(spec)) {
      for (const std::string& name : Names(spec)) {
        names.push_back(name);
      }
    }
  }
  return Joined(names, "|");
}

bool TakesFile(const OptionSpec& spec) {
  return std::strcmp(spec.argument, kFileValue) == 0;
}

bool TakesOther(const OptionSpec& spec) {
  return !TakesFile(spec) && spec.values == nullptr;
}

// The text in single quotes, for either shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The help's first clause on one line: enough to tell the options apart in a
// menu.
std::string Summary(const OptionSpec& spec) {
  std::string text;
  for (const char* c = spec.help; *c != '\0'; ++c) {
    text += *c == '\n' ? ' ' : *c;
  }
  text = text.substr(0, std::min(text.find_first_of(";:"), text.find(" (")));
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// Text inside an _arguments spec: its brackets and colons escaped.
std::string ZshEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string BashCompletion(const std::vector<OptionSpec>& options) {
  std::vector<std::string> all;
  for (const OptionSpec& spec : options) {
    for (const std::string& name : Names(spec)) {
      all.push_back(name);
    }
  }
  std::string values;
  for (const OptionSpec& spec : options) {
    if (spec.argument != nullptr && spec.values != nullptr) {
      values += "    " + Joined(Names(spec), "|") + ")\n      COMPREPLY=($(compgen -W " +
                Quoted(spec.values) + " -- \"$cur\"))\n      return ;;\n";
    }
  }
  return "# bash completion for tessaroll-scan, made from its table of options.\n"
         "_tessaroll_scan() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # --opt=value comes as three words, the = one of them.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  fi\n"
         "  local word\n"
         "  for ((word = 1; word < COMP_CWORD; word++)); do\n"
         "    # After -- every word is a PATH.\n"
         "    if [[ ${COMP_WORDS[word]} == -- ]]; then\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return\n"
         "    fi\n"
         "  done\n"
         "  case $prev in\n" +
         values + "    " + CasePattern(options, TakesFile) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return ;;\n"
         "    " +
         CasePattern(options, TakesOther) +
         ")\n"
         "      COMPREPLY=()\n"
         "      return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W " +
         Quoted(Joined(all, " ")) +
         " -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -F _tessaroll_scan tessaroll-scan\n";
}

std::string ZshCompletion(const std::vector<OptionSpec>& options) {
  std::string text =
      "#compdef tessaroll-scan\n"
      "# zsh completion for tessaroll-scan, made from its table of options.\n"
      "_arguments -s -S \\\n";
  for (const OptionSpec& spec : options) {
    const std::vector<std::string> names = Names(spec);
    // Every option may be given again (--files-from and --exclude add up,
    // the others take the last), so each stays offered.
    std::string entry = "[" + ZshEscaped(Summary(spec)) + "]";
    if (spec.argument != nullptr) {
      const std::string action = TakesFile(spec)          ? "_files"
                                 : spec.values != nullptr ? "(" + std::string(spec.values) + ")"
                                                          : " ";
      entry += ":" + ZshEscaped(spec.argument) + ":" + action;
    }
    for (const std::string& name : names) {
      // The value in the same word or the next: --lang=EN or --lang EN,
      // -j4 or -j 4.
      const bool isLong = name.rfind("--", 0) == 0;
      const std::string form = spec.argument == nullptr ? name : name + (isLong ? "=" : "+");
      text += "  " + Quoted("*" + form + entry) + " \\\n";
    }
  }
  return text + "  '*:PATH:_files'\n";
}

}  // namespace scan

#include "scan/Options.h"

#include <cctype>
#include <cstddef>
#include <optional>

#include "scan/ScanTexts.h"

namespace {

// The most threads that -j accepts; more would only cost memory.
constexpr unsigned long kMostJobs = 1024;

std::string Upper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string LanguageCode(const std::string& value) {
  const std::string code = Upper(value);
  if (code != "EN" && code != "RU") {
    throw UsageError("--lang takes EN or RU, not \"" + value + "\".");
  }
  return code;
}

ColourMode Colour(const std::string& value) {
  if (value == "auto") {
    return ColourMode::kAuto;
  }
  if (value == "always") {
    return ColourMode::kAlways;
  }
  if (value == "never") {
    return ColourMode::kNever;
  }
  throw UsageError("--color takes auto, always or never, not \"" + value + "\".");
}

unsigned Jobs(const std::string& value) {
  std::size_t used = 0;
  unsigned long jobs = 0;
  try {
    jobs = std::stoul(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || value[0] == '-' || jobs == 0 || jobs > kMostJobs) {
    throw UsageError("-j takes a number from 1 to " + std::to_string(kMostJobs) + ", not \"" +
                     value + "\".");
  }
  return static_cast<unsigned>(jobs);
}

// Walks the arguments, handing out the value of an option that takes one,
// whether written "--name value", "--name=value" or, for -j, "-jN".
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool Done() const { return next_ >= arguments_.size(); }
  const std::string& Take() { return arguments_[next_++]; }

  // The argument after option `name`, which is its value.
  std::string ValueAfter(const std::string& name) {
    if (Done()) {
      throw UsageError(name + " needs a value.");
    }
    return Take();
  }

  // The value of option `name` if `argument` is that option, else nothing.
  std::optional<std::string> ValueOf(const std::string& argument, const std::string& name) {
    if (argument == name) {
      return ValueAfter(name);
    }
    const std::string joined = name + "=";
    if (argument.compare(0, joined.size(), joined) == 0) {
      return argument.substr(joined.size());
    }
    return std::nullopt;
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
};

}  // namespace

ScanOptions ParseOptions(const std::vector<std::string>& arguments) {
  ScanOptions options;
  ArgumentReader reader(arguments);
  bool onlyPaths = false;
  while (!reader.Done()) {
    const std::string argument = reader.Take();
    if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
      options.paths.push_back(argument);
    } else if (argument == "--") {
      onlyPaths = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (auto language = reader.ValueOf(argument, "--lang")) {
      options.language = LanguageCode(*language);
    } else if (auto captions = reader.ValueOf(argument, "--captions")) {
      if (captions->empty()) {
        throw UsageError("--captions needs the name of a file.");
      }
      options.captionsFile = *captions;
    } else if (auto colour = reader.ValueOf(argument, "--color")) {
      options.colour = Colour(*colour);
    } else if (auto jobs = reader.ValueOf(argument, "--jobs")) {
      options.jobs = Jobs(*jobs);
    } else if (argument.compare(0, 2, "-j") == 0) {
      options.jobs = Jobs(argument.size() > 2 ? argument.substr(2) : reader.ValueAfter("-j"));
    } else {
      throw UsageError("unknown option \"" + argument + "\".");
    }
  }
  if (options.paths.empty() && !options.help && !options.version) {
    throw UsageError(kNoPathText);
  }
  return options;
}

#pragma once

#include <string>
#include <vector>

#include "scan/Options.h"

namespace scan {

// The shells' completions of tessaroll-scan's command line, made from its
// table of options, so that an option added there is completed too: a value
// named FILE is completed as a file name, one with `values` from those words,
// another not at all; what is no option's value is a PATH, a file name.

// A script for bash that `complete -p tessaroll-scan` then shows, as
// bash-completion loads it from its folder of completions.
std::string BashCompletion(const std::vector<OptionSpec>& options);

// A script for zsh's completion system (compinit), as its vendor-completions
// folder holds them.
std::string ZshCompletion(const std::vector<OptionSpec>& options);

}  // namespace scan

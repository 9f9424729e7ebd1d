#pragma once

namespace os {

// True when the descriptor is a terminal, where colours can be shown.
bool IsTerminal(int fd);

// The width of the terminal behind the descriptor in columns; 0 when it is no
// terminal or does not say.
unsigned TerminalColumns(int fd);

}  // namespace os

#pragma once

namespace os {

// True when the descriptor is a terminal, where colours can be shown.
bool IsTerminal(int fd);

}  // namespace os

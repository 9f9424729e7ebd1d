#include "os/Terminal.h"

#include <unistd.h>

namespace os {

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

}  // namespace os

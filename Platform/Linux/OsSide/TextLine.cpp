// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TextLine.h"

#include <stdarg.h>
#include <stdio.h>

namespace tarnvale::os_side {

// Appends at Used, which never passes kCapacity - 1, so the NUL has room.
void TextLine::Add(const char *Format, ...) {
  if (Used + 1 >= kCapacity) {
    return;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  const int Written = vsnprintf(Text + Used, kCapacity - Used, Format, Arguments);
  va_end(Arguments);
  if (Written > 0) {
    // vsnprintf returns the uncut length: with Used at 380, ten characters add only 3.
    const size_t Room = kCapacity - Used - 1;
    Used += static_cast<size_t>(Written) < Room ? static_cast<size_t>(Written) : Room;
  }
}

}  // namespace tarnvale::os_side

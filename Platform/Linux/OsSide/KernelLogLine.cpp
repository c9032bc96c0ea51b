// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "KernelLogLine.h"

#include <stdio.h>

namespace tarnvale::os_side {

// Frames one log line with snprintf and, when it does not fit, puts the newline back over the end
// of the cut text.
size_t FrameKernelLogLine(const char *Text, char *Buffer, size_t Capacity) {
  const int Written = snprintf(Buffer, Capacity, "%s%s%s\n", kKernelLogPriority, kLineTag, Text);
  if (Written < 0 || Capacity < 2) {
    return 0;
  }
  if (static_cast<size_t>(Written) < Capacity) {
    return static_cast<size_t>(Written);
  }
  // With Capacity 8 the newline lands at index 6, the terminator at 7, and the length is 7.
  Buffer[Capacity - 2] = '\n';
  Buffer[Capacity - 1] = '\0';
  return Capacity - 1;
}

}  // namespace tarnvale::os_side

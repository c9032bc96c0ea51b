// SPDX-License-Identifier: BSD-2-Clause-Patent
// The printf-like entry of the debug output.
#include <stdarg.h>

#include "DebugOutput.h"

extern "C" VOID EFIAPI DebugMessage(UINT32 Level, const CHAR8 *Format, ...) {
  // Callers have tested the level already; the setting may have changed since.
  if (!DebugLevelEnabled(Level)) {
    return;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  SendDebugRecord(Level, Format, Arguments);
  va_end(Arguments);
}

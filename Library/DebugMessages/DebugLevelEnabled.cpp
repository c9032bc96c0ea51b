// SPDX-License-Identifier: BSD-2-Clause-Patent
// Maps the CMOS debug mode to the mask of enabled levels; nothing is cached.
#include "DebugOutput.h"

namespace {

// Modes not listed show nothing; mode 9 takes its mask from CMOS.
UINT32 DebugModeMask(UINT8 Mode) {
  switch (Mode) {
    case 1:
      return 0x80000000;
    case 2:
      return 0x80000046;
    case 3:
      return 0x80004046;
    case DEBUG_MODE_CUSTOM:
      return ReadCmosDebugMask();
    case 10:
      return 0x804041CE;
    default:
      return 0;
  }
}

}  // namespace

extern "C" BOOLEAN DebugLevelEnabled(UINT32 Level) {
  return (Level & DebugModeMask(ReadCmosDebugMode())) != 0 ? TRUE : FALSE;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads the debug settings from the upper CMOS bank without disturbing its index register.
#include "DebugOutput.h"
#include "PlatformAccess.h"

extern "C" {

constinit const UINT8 CmosIndexPort = 0x72;
constinit const UINT8 CmosDataPort = 0x73;

UINT8 ReadCmosDebugMode(VOID) {
  const UINT8 SavedIndex = IoRead8(CmosIndexPort);
  IoWrite8(CmosIndexPort, CMOS_OFFSET_DEBUG_MODE);
  const UINT8 Mode = IoRead8(CmosDataPort);
  IoWrite8(CmosIndexPort, SavedIndex);
  return Mode;
}

UINT32 ReadCmosDebugMask(VOID) {
  const UINT8 SavedIndex = IoRead8(CmosIndexPort);
  UINT32 Mask = 0;
  // One byte access per offset, lowest byte first; each byte enters at the top and moves down.
  for (UINT32 Offset = CMOS_OFFSET_DEBUG_MASK; Offset < CMOS_OFFSET_DEBUG_MASK + sizeof(Mask); ++Offset) {
    IoWrite8(CmosIndexPort, (UINT8)Offset);
    Mask = (Mask >> 8) | ((UINT32)IoRead8(CmosDataPort) << 24);
  }
  IoWrite8(CmosIndexPort, SavedIndex);
  return Mask;
}

}  // extern "C"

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
  // One byte access per offset, lowest byte first.
  for (UINT32 Byte = 0; Byte < sizeof(Mask); ++Byte) {
    IoWrite8(CmosIndexPort, (UINT8)(CMOS_OFFSET_DEBUG_MASK + Byte));
    Mask |= (UINT32)IoRead8(CmosDataPort) << (8 * Byte);
  }
  IoWrite8(CmosIndexPort, SavedIndex);
  return Mask;
}

}  // extern "C"

// Maps the CMOS debug mode to the mask of enabled levels; nothing is cached.
#include "DebugOutput.h"

namespace {

// Indexed by debug mode; modes past the end show nothing, mode 9 reads its mask from CMOS.
constexpr UINT32 kDebugModeMask[] = {
    0x00000000,  // 0
    0x80000000,  // 1: errors
    0x80000046,  // 2
    0x80004046,  // 3
    0, 0, 0, 0, 0,
    0x00000000,  // 9: custom, from CMOS
    0x804041CE,  // 10
};

}  // namespace

extern "C" BOOLEAN DebugLevelEnabled(UINT32 Level) {
  const UINT8 Mode = ReadCmosDebugMode();
  UINT32 Mask = 0;
  if (Mode == DEBUG_MODE_CUSTOM) {
    Mask = ReadCmosDebugMask();
  } else if (Mode < sizeof(kDebugModeMask) / sizeof(kDebugModeMask[0])) {
    Mask = kDebugModeMask[Mode];
  }
  return (Level & Mask) != 0 ? TRUE : FALSE;
}

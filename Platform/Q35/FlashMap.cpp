// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FlashMap.h"

#include "Console.h"
#include "PeiDispatcher/FlashBytes.h"
#include "Q35Layout.h"

namespace {

// Prints only the start of the line; the caller adds the reason and the newline.
VOID StartRefusal(VOID) {
  ConsoleWrite("[pei] refusing the flash map at ");
  ConsoleHex(Q35_FLASH_MAP_ADDRESS, 8);
  ConsoleWrite(": ");
}

}  // namespace

// Volume is written only on success, so after FALSE it still holds whatever the caller put there.
BOOLEAN ReadFlashMap(FLASH_REGION *Volume) {
  const UINT8 *Map = reinterpret_cast<const UINT8 *>((UINTN)Q35_FLASH_MAP_ADDRESS);
  const UINT32 Signature = ReadFlash32(Map + __builtin_offsetof(Q35_FLASH_MAP, Signature));
  const UINT32 Base = ReadFlash32(Map + __builtin_offsetof(Q35_FLASH_MAP, VolumeBase));
  // Checked before the base, since without the signature the second word means nothing. A map left
  // at zero stops here.
  if (Signature != Q35_FLASH_MAP_SIGNATURE) {
    StartRefusal();
    ConsoleWrite("the signature is ");
    ConsoleHex(Signature, 8);
    ConsoleWrite(", expected ");
    ConsoleHex(Q35_FLASH_MAP_SIGNATURE, 8);
    ConsoleWrite(" (make_rom.py writes the map)\n");
    return FALSE;
  }
  // A base equal to Q35_STANDIN_BASE is refused too, as it would leave an empty region. A base of
  // 0xFFFE0000 passes and gives a region of 0x10000 bytes.
  if (Base < Q35_ROM_LOWEST_BASE || Base >= Q35_STANDIN_BASE) {
    StartRefusal();
    ConsoleWrite("the volume base ");
    ConsoleHex(Base, 8);
    ConsoleWrite(" lies outside the ROM's reach, ");
    ConsoleHex(Q35_ROM_LOWEST_BASE, 8);
    ConsoleWrite(" up to the stand-in at ");
    ConsoleHex(Q35_STANDIN_BASE, 8);
    ConsoleWrite("\n");
    return FALSE;
  }
  *Volume = {reinterpret_cast<const UINT8 *>((UINTN)Base), Base, Q35_STANDIN_BASE - Base};
  return TRUE;
}

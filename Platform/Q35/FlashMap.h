// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where the ROM's firmware volume lies, read from the flash map that make_rom.py wrote into the ROM.
// Reads only the map's 8 bytes; prints a refusal line on the console when the map cannot be used.
#ifndef PLATFORM_Q35_FLASHMAP_H_
#define PLATFORM_Q35_FLASHMAP_H_

#include "PeiDispatcher/FirmwareVolume.h"

// The volume's region (from its base up to the stand-in), or FALSE when the map is missing or names a
// place outside the ROM's reach.
BOOLEAN ReadFlashMap(FLASH_REGION *Volume);

#endif  // PLATFORM_Q35_FLASHMAP_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Opens a firmware volume lying in flash: checks its header as a PEI Foundation does before it
// trusts anything inside, and says where the files begin.
#ifndef PLATFORM_PEIDISPATCHER_FIRMWAREVOLUME_H_
#define PLATFORM_PEIDISPATCHER_FIRMWAREVOLUME_H_

#include "DispatchFinding.h"

// Bytes as the dispatcher reads them, and the processor address they lie at (the same on the
// emulated machine; a host test reads a buffer that stands for flash elsewhere).
typedef struct {
  const UINT8 *Bytes;
  UINT32 Address;
  UINT32 Length;
} FLASH_REGION;

typedef struct {
  const UINT8 *Bytes;
  UINT32 Address;
  UINT32 Length;  // the volume's own length, at most the region's
  UINT32 FirstFileOffset;
  UINT8 ErasedByte;  // what erased flash reads: 0xFF with erase polarity 1
} FIRMWARE_VOLUME;

// FALSE, with *Finding (subject: the volume) filled, when the header is not sound.
BOOLEAN OpenFirmwareVolume(const FLASH_REGION *Flash, FIRMWARE_VOLUME *Volume, DISPATCH_FINDING *Finding);

#endif  // PLATFORM_PEIDISPATCHER_FIRMWAREVOLUME_H_

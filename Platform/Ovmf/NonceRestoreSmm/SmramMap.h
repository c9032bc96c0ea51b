// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where SMRAM lies, as the driver copied it into SMRAM at boot, and the one question the handler asks
// of it before every write: does this range lie wholly outside SMRAM? Pure logic over the copy.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_SMRAMMAP_H_
#define PLATFORM_OVMF_NONCERESTORESMM_SMRAMMAP_H_

#include "Ovmf/Uefi/PiSmm.h"

#define SMRAM_MAP_CAPACITY 8u

typedef struct {
  UINT64 Start;  // as the processor sees it
  UINT64 Size;
} SMRAM_RANGE;

typedef struct {
  UINT32 Count;
  SMRAM_RANGE Ranges[SMRAM_MAP_CAPACITY];
} SMRAM_MAP;

typedef enum : UINT32 {
  SmramMapOk,
  SmramMapEmpty,        // no descriptor at all
  SmramMapTooMany,      // more descriptors than SMRAM_MAP_CAPACITY
  SmramMapBadRange,     // a range of size 0, or one that runs past the end of the address space
} SMRAM_MAP_RESULT;

extern "C" {
// Copies Count descriptors (CpuStart, PhysicalSize) into *Map; on anything but SmramMapOk, *Map is empty.
SMRAM_MAP_RESULT SmramMapFromDescriptors(const EFI_SMRAM_DESCRIPTOR *Descriptors, UINTN Count, SMRAM_MAP *Map);
// TRUE when the map is not empty and [Address, Address + Length) is not empty, lies below 4 GiB (all IA-32
// can reach) and shares no byte with any range of the map.
BOOLEAN SmramMapExcludes(const SMRAM_MAP *Map, UINT64 Address, UINT64 Length);
// TRUE when [Address, Address + Length) is not empty and lies wholly inside one range of the map.
BOOLEAN SmramMapContains(const SMRAM_MAP *Map, UINT64 Address, UINT64 Length);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_SMRAMMAP_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SmramMap.h"

namespace {

constexpr UINT64 kIa32AddressLimit = 0x100000000ull;

// Whether [Start, Start + Size) is not empty and does not run past 2^64 (Start + Size may be exactly 2^64).
BOOLEAN RangeIsSound(UINT64 Start, UINT64 Size) { return Size != 0 && Start + Size - 1 >= Start; }

// Inclusive ends, so that a range reaching the top of the address space compares without wrapping.
UINT64 LastByte(UINT64 Start, UINT64 Size) { return Start + Size - 1; }

}  // namespace

extern "C" SMRAM_MAP_RESULT SmramMapFromDescriptors(const EFI_SMRAM_DESCRIPTOR *Descriptors, UINTN Count,
                                                    SMRAM_MAP *Map) {
  Map->Count = 0;
  if (Count == 0 || Descriptors == nullptr) {
    return SmramMapEmpty;
  }
  if (Count > SMRAM_MAP_CAPACITY) {
    return SmramMapTooMany;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (!RangeIsSound(Descriptors[Index].CpuStart, Descriptors[Index].PhysicalSize)) {
      Map->Count = 0;
      return SmramMapBadRange;
    }
    Map->Ranges[Index].Start = Descriptors[Index].CpuStart;
    Map->Ranges[Index].Size = Descriptors[Index].PhysicalSize;
  }
  Map->Count = (UINT32)Count;
  return SmramMapOk;
}

extern "C" BOOLEAN SmramMapExcludes(const SMRAM_MAP *Map, UINT64 Address, UINT64 Length) {
  // With no map, nothing is known to lie outside SMRAM.
  if (Map->Count == 0 || !RangeIsSound(Address, Length) || LastByte(Address, Length) >= kIa32AddressLimit) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Map->Count && Index < SMRAM_MAP_CAPACITY; ++Index) {
    const SMRAM_RANGE &Range = Map->Ranges[Index];
    if (Address <= LastByte(Range.Start, Range.Size) && Range.Start <= LastByte(Address, Length)) {
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" BOOLEAN SmramMapContains(const SMRAM_MAP *Map, UINT64 Address, UINT64 Length) {
  if (!RangeIsSound(Address, Length)) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Map->Count && Index < SMRAM_MAP_CAPACITY; ++Index) {
    const SMRAM_RANGE &Range = Map->Ranges[Index];
    if (Range.Start <= Address && LastByte(Address, Length) <= LastByte(Range.Start, Range.Size)) {
      return TRUE;
    }
  }
  return FALSE;
}

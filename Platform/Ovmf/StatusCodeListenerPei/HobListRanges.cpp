// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HOB list is walked at each question: it grows during PEI, and questions are rare.
#include "HobListRanges.h"

namespace {

struct MemoryRange {
  UINT64 Base;
  UINT64 Size;
};

// The range a HOB describes as holding something, or an empty one.
MemoryRange RangeOfHob(const EFI_HOB_GENERIC_HEADER *Hob) {
  switch (Hob->HobType) {
    case EFI_HOB_TYPE_FV:
    case EFI_HOB_TYPE_FV2:
    case EFI_HOB_TYPE_FV3:
      if (Hob->HobLength >= sizeof(EFI_HOB_FIRMWARE_VOLUME)) {
        const auto *Fv = reinterpret_cast<const EFI_HOB_FIRMWARE_VOLUME *>(Hob);
        return {Fv->BaseAddress, Fv->Length};
      }
      break;
    case EFI_HOB_TYPE_MEMORY_ALLOCATION:
      if (Hob->HobLength >= sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
        const auto *Allocation = reinterpret_cast<const EFI_HOB_MEMORY_ALLOCATION *>(Hob);
        return {Allocation->AllocDescriptor.MemoryBaseAddress, Allocation->AllocDescriptor.MemoryLength};
      }
      break;
    default:
      break;
  }
  return {0, 0};
}

}  // namespace

extern "C" BOOLEAN HobListDescribes(const VOID *HobList, UINT64 Address, UINT64 Length) {
  if (HobList == nullptr || !RangeAddressable(Address, Length)) {
    return FALSE;
  }
  const UINT8 *At = static_cast<const UINT8 *>(HobList);
  for (UINTN Count = 0; Count < HOB_READER_MAX_HOBS; ++Count) {
    const auto *Hob = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(At);
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return FALSE;
    }
    const MemoryRange Range = RangeOfHob(Hob);
    if (RangeInside(Range.Base, Range.Size, Address, Length)) {
      return TRUE;
    }
    At += Hob->HobLength;
  }
  return FALSE;
}

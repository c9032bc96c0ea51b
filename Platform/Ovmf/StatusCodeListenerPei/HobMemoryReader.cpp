// The HOB list is walked at each read: it grows during PEI, and a read is rare.
#include "HobMemoryReader.h"

namespace {

// Copies memory for a caller only once a walk over the HOB list has found a single HOB whose range
// contains the whole request. HobMemoryRead asks HobListDescribes, which turns each HOB into a
// range with RangeOfHob and tests it with RangeHolds. No state is kept between calls.
struct MemoryRange {
  UINT64 Base;
  UINT64 Length;
};

// The range a HOB describes, or a zero-length one for HOBs that describe no usable memory.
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

// The length is compared first so that Range.Length - Length cannot wrap, and no end address is
// ever summed. With Base 0x1000 and Length 0x100, 0x10 bytes at 0x10F0 fit (0xF0 <= 0xF0), but at
// 0x10F1 they do not.
BOOLEAN RangeHolds(const MemoryRange &Range, UINT64 Address, UINT64 Length) {
  return Range.Length != 0 && Address >= Range.Base && Length <= Range.Length &&
         Address - Range.Base <= Range.Length - Length;
}

}  // namespace

extern "C" BOOLEAN HobListDescribes(const VOID *HobList, UINT64 Address, UINT64 Length) {
  if (HobList == nullptr || Length == 0 || Address + Length < Address || Address + Length - 1 > (UINTN)-1) {
    return FALSE;
  }
  const UINT8 *At = static_cast<const UINT8 *>(HobList);
  for (UINTN Count = 0; Count < HOB_READER_MAX_HOBS; ++Count) {
    const auto *Hob = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(At);
    // This must come before the advance below: a HobLength of zero would leave At on the same HOB.
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return FALSE;
    }
    if (RangeHolds(RangeOfHob(Hob), Address, Length)) {
      return TRUE;
    }
    At += Hob->HobLength;
  }
  return FALSE;
}

extern "C" BOOLEAN HobMemoryRead(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length) {
  if (!HobListDescribes(Context, Address, Length)) {
    return FALSE;
  }
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Address);  // NOLINT(performance-no-int-to-ptr)
  UINT8 *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return TRUE;
}

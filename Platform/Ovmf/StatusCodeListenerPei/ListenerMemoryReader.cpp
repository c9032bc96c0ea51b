// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ListenerMemoryReader.h"

#include "HobListRanges.h"
#include "PeiVolumeRanges.h"

// Copies a range byte by byte once one source contains all of it.
extern "C" BOOLEAN ListenerMemoryRead(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length) {
  const auto *Memory = static_cast<const LISTENER_MEMORY *>(Context);
  // The volume services are asked only when the HOB list does not cover the range; a range split
  // between both is refused.
  if (Memory == nullptr ||
      (!HobListDescribes(Memory->HobList, Address, Length) && !PeiVolumesHold(Memory->Services, Address, Length))) {
    return FALSE;
  }
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Address);  // NOLINT(performance-no-int-to-ptr)
  UINT8 *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return TRUE;
}

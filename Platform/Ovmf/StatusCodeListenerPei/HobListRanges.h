// SPDX-License-Identifier: BSD-2-Clause-Patent
// Which memory the PEI HOB list vouches for: ranges it describes as holding something, that is
// firmware volumes (FV, FV2, FV3 HOBs) and memory allocations (where the PEI core loads PEIMs once
// memory is installed). Resource descriptors only say that memory exists, so they do not count.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTRANGES_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTRANGES_H_

#include "PiHob.h"

// More HOBs than this and the list is taken as broken.
#define HOB_READER_MAX_HOBS 4096u

extern "C" {
// TRUE when [Address, Address + Length), Length > 0, lies wholly inside one FV, FV2, FV3 or
// memory-allocation HOB of the list at HobList and within this build's address space. The walk
// stops, vouching for nothing further, at the end HOB, at a HOB shorter than its header, or after
// HOB_READER_MAX_HOBS HOBs.
BOOLEAN HobListDescribes(const VOID *HobList, UINT64 Address, UINT64 Length);
}

// Whether [Address, Address + Length) lies inside [Base, Base + Size), without overflow.
inline BOOLEAN RangeInside(UINT64 Base, UINT64 Size, UINT64 Address, UINT64 Length) {
  return Size != 0 && Address >= Base && Length <= Size && Address - Base <= Size - Length;
}

// Whether a range is non-empty and addressable here.
inline BOOLEAN RangeAddressable(UINT64 Address, UINT64 Length) {
  return Length != 0 && Address + Length >= Address && Address + Length - 1 <= (UINTN)-1;
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTRANGES_H_

// A memory reader for the debug-record renderer that vouches only for ranges the PEI HOB list
// describes as holding something: firmware volumes (where PEIMs run in place) and memory
// allocations (where the PEI core loads PEIMs once memory is installed). Freestanding.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBMEMORYREADER_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBMEMORYREADER_H_

#include "PiHob.h"
#include "StatusCodeListener/DebugRecordRenderer.h"

// More HOBs than this and the list is taken as broken: nothing in it is vouched for.
#define HOB_READER_MAX_HOBS 4096u

extern "C" {
// TRUE when [Address, Address + Length), Length > 0, lies wholly inside one FV, FV2, FV3 or
// memory-allocation HOB of the list at HobList. The walk stops, vouching for nothing further, at
// the end HOB, at a HOB shorter than its header, or after HOB_READER_MAX_HOBS HOBs.
BOOLEAN HobListDescribes(const VOID *HobList, UINT64 Address, UINT64 Length);

// DEBUG_MEMORY_READ over a HOB list (Context is the list): copies only what HobListDescribes.
BOOLEAN HobMemoryRead(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length);
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBMEMORYREADER_H_

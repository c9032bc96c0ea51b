// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory reader the listener hands the debug-record renderer: it copies a range only when the
// HOB list or the PEI core's volume list vouches for it. Freestanding.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERMEMORYREADER_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERMEMORYREADER_H_

#include "PiPeiServices.h"
#include "StatusCodeListener/DebugRecordRenderer.h"

typedef struct {
  const VOID *HobList;                // null: the HOB list vouches for nothing
  const EFI_PEI_SERVICES **Services;  // null: no volume is asked about
} LISTENER_MEMORY;

extern "C" {
// DEBUG_MEMORY_READ with a LISTENER_MEMORY as Context. A refused read copies nothing.
BOOLEAN ListenerMemoryRead(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length);
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERMEMORYREADER_H_

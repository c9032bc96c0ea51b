// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory a host listener may dereference for string, GUID and time arguments: the read-only
// loaded segments of the running program (where a module's constant data lives). Anything else,
// including the stack and the heap, is refused, so a forged pointer in a record is never followed.
#ifndef PLATFORM_HOST_HOSTMEMORYREADER_H_
#define PLATFORM_HOST_HOSTMEMORYREADER_H_

#include "../StatusCodeListener/DebugRecordRenderer.h"

namespace tarnvale::host {

// TRUE when [Address, Address + Length) lies inside one read-only segment of the program.
BOOLEAN HostAddressRangeIsConstant(UINTN Address, UINTN Length);

// A renderer memory reader over exactly those ranges.
DEBUG_MEMORY_READER HostConstantMemoryReader();

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_HOSTMEMORYREADER_H_

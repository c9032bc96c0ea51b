// SPDX-License-Identifier: BSD-2-Clause-Patent
// Word and dword port I/O for the platform programs around the module (the emulated platforms, the S3
// trigger, the SMM driver): chipset registers that only take 16- or 32-bit accesses. The module itself
// needs only the byte accesses of PlatformAccess.h. IA-32 links Library/PlatformAccess; a host test links
// a stand-in. Single-threaded.
#ifndef INCLUDE_PLATFORM_ACCESS_WIDE_H_
#define INCLUDE_PLATFORM_ACCESS_WIDE_H_

#include "PiBaseTypes.h"

extern "C" {
UINT16 IoRead16(UINT16 Port);
VOID IoWrite16(UINT16 Port, UINT16 Value);
UINT32 IoRead32(UINT16 Port);
VOID IoWrite32(UINT16 Port, UINT32 Value);
}

#endif  // INCLUDE_PLATFORM_ACCESS_WIDE_H_

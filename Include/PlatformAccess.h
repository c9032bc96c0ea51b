// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's only door to hardware: byte port I/O and the IDT register.
// IA-32 firmware links Library/PlatformAccess; a host links its simulation. Single-threaded.
#ifndef INCLUDE_PLATFORM_ACCESS_H_
#define INCLUDE_PLATFORM_ACCESS_H_

#include "PiBaseTypes.h"

#pragma pack(push, 1)
// What SIDT stores: a 16-bit limit, then the base address.
typedef struct {
  UINT16 Limit;
  UINTN Base;
} IA32_DESCRIPTOR;
#pragma pack(pop)

static_assert(sizeof(IA32_DESCRIPTOR) == 2 + sizeof(UINTN), "SIDT image is packed");
static_assert(__builtin_offsetof(IA32_DESCRIPTOR, Base) == 2, "SIDT base follows the limit");

extern "C" {
// Reads one byte from an I/O port.
UINT8 IoRead8(UINT16 Port);
// Writes one byte to an I/O port with a single byte-wide access; returns Value.
UINT8 IoWrite8(UINT16 Port, UINT8 Value);
// Stores the IDT register into *Idtr.
VOID ReadIdtr(IA32_DESCRIPTOR *Idtr);
}

#endif  // INCLUDE_PLATFORM_ACCESS_H_

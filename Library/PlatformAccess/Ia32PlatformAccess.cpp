// SPDX-License-Identifier: BSD-2-Clause-Patent
// IA-32 implementation of the platform-access primitives.
#include "PlatformAccess.h"

extern "C" {

UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
  return Value;
}

VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  __asm__ __volatile__("sidt %0" : "=m"(*Idtr));
}

}  // extern "C"

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ListenerConsole.h"

#include "../OvmfEvidence.h"
#include "PlatformAccess.h"

extern "C" {

// Sends text to the listener's debug port one byte at a time, unbuffered, bounded either by a
// given length or by a terminating null.
VOID ListenerWriteBytes(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    IoWrite8(OVMF_LISTENER_DEBUG_PORT, (UINT8)Text[Index]);
  }
}

VOID ListenerWrite(const CHAR8 *Text) {
  while (*Text != '\0') {
    IoWrite8(OVMF_LISTENER_DEBUG_PORT, (UINT8)*Text++);
  }
}

VOID ListenerWriteHex(UINT32 Value) {
  ListenerWrite("0x");
  for (UINTN Nibble = 8; Nibble > 0; --Nibble) {
    // The highest nibble goes first: 0x1A prints as 0x0000001A.
    IoWrite8(OVMF_LISTENER_DEBUG_PORT, (UINT8)"0123456789ABCDEF"[(Value >> (4 * (Nibble - 1))) & 0xF]);
  }
}

}  // extern "C"

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Console.h"

#include "PeiDispatcher/TextBuffer.h"
#include "PlatformAccess.h"
#include "Q35Layout.h"

// Goes by Length alone, so the text needs no NUL and an embedded one is sent like any other byte.
VOID ConsoleWriteBytes(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    IoWrite8(Q35_DEBUG_CONSOLE_PORT, (UINT8)Text[Index]);
  }
}

VOID ConsoleWrite(const CHAR8 *Text) {
  while (*Text != '\0') {
    IoWrite8(Q35_DEBUG_CONSOLE_PORT, (UINT8)*Text++);
  }
}

// Prints a fixed width, unlike TextAppendHex: 0x2A with 4 digits gives 0x002A, and nibbles above
// Digits are left out.
VOID ConsoleHex(UINT64 Value, UINTN Digits) {
  ConsoleWrite("0x");
  for (UINTN Index = Digits; Index > 0; --Index) {
    IoWrite8(Q35_DEBUG_CONSOLE_PORT, (UINT8)"0123456789ABCDEF"[(Value >> (4 * (Index - 1))) & 0xF]);
  }
}

VOID ConsoleDecimal(UINT32 Value) {
  CHAR8 Digits[11];  // the ten digits of a UINT32 and the NUL
  TEXT_BUFFER Text = TextBufferOf(Digits, sizeof(Digits));
  TextAppendDecimal(&Text, Value);
  ConsoleWriteBytes(Digits, Text.Length);
}

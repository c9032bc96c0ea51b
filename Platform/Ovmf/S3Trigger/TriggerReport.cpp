// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TriggerReport.h"

#include "../OvmfEvidence.h"
#include "PeiDispatcher/TextBuffer.h"
#include "PlatformAccess.h"

extern "C" {

// Sends text byte by byte to the debug port, unbuffered, so output made before a failure has
// already left; the other printers build on this, and a line stays open until a newline is sent.
VOID TriggerText(const CHAR8 *Text) {
  while (*Text != '\0') {
    IoWrite8(OVMF_TRIGGER_DEBUG_PORT, (UINT8)*Text++);
  }
}

VOID TriggerLine(const CHAR8 *Text) {
  TriggerText("[s3-trigger] ");
  TriggerText(Text);
}

VOID TriggerHex(UINT32 Value) {
  TriggerText("0x");
  // Highest nibble first, shifts 28 down to 0: 0x2A prints as 0x0000002A.
  for (UINTN Nibble = 8; Nibble > 0; --Nibble) {
    IoWrite8(OVMF_TRIGGER_DEBUG_PORT, (UINT8)"0123456789ABCDEF"[(Value >> (4 * (Nibble - 1))) & 0xF]);
  }
}

VOID TriggerDecimal(UINT32 Value) {
  CHAR8 Digits[12];
  TEXT_BUFFER Text = TextBufferOf(Digits, sizeof(Digits));
  TextAppendDecimal(&Text, Value);
  TriggerText(Digits);
}

VOID TriggerEndLine(VOID) { TriggerText("\n"); }

[[noreturn]] VOID TriggerFail(const CHAR8 *Reason) {
  TriggerLine("failed: ");
  TriggerText(Reason);
  TriggerEndLine();
  // Writes again if the machine is still running, so control never returns to the caller.
  for (;;) {
    IoWrite8(OVMF_DEBUG_EXIT_PORT, OVMF_EXIT_TRIGGER_FAILED);
  }
}

}  // extern "C"

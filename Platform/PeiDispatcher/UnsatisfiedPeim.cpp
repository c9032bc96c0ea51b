// SPDX-License-Identifier: BSD-2-Clause-Patent
// Explains a PEIM left undispatched: its expression, with each PPI it names marked installed or not.
#include "DependencyExpression.h"
#include "PeiDispatcher.h"
#include "PiDependencyExpression.h"
#include "TextBuffer.h"

// Returns the length without the NUL, at most Capacity - 1 when the text was cut.
UINTN FormatUnsatisfiedPeim(const PEIM_CANDIDATE *Peim, const PPI_DATABASE *Ppis, CHAR8 *Text, UINTN Capacity) {
  TEXT_BUFFER Buffer = TextBufferOf(Text, Capacity);
  TextAppend(&Buffer, "the file ");
  TextAppendGuid(&Buffer, &Peim->File.Name);
  TextAppend(&Buffer, " at ");
  TextAppendHex(&Buffer, Peim->Address);
  TextAppend(&Buffer, ": not dispatched, its dependency expression is false:");
  DEPEX_OP Op;
  // Each decode sets Next to where the following opcode starts. The walk ends when DecodeDepexOp
  // returns FALSE, so an expression that fails to decode partway is still listed up to that point.
  for (UINT32 Offset = 0, Next = 0; DecodeDepexOp(Peim->Depex, Peim->DepexLength, Offset, &Op, &Next);
       Offset = Next) {
    TextAppend(&Buffer, Offset == 0 ? " " : ", ");
    TextAppend(&Buffer, DepexOpcodeName(Op.Opcode));
    if (Op.Opcode == EFI_DEP_PUSH) {
      TextAppend(&Buffer, " ");
      TextAppendGuid(&Buffer, &Op.Guid);
      TextAppend(&Buffer, PpiInstalled(Ppis, &Op.Guid) ? " (installed)" : " (not installed)");
    }
    // Stops explicitly, so bytes lying after the END opcode are not listed as further opcodes.
    if (Op.Opcode == EFI_DEP_END) {
      break;
    }
  }
  return Buffer.Length;
}

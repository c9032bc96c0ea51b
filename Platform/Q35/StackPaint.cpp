// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "StackPaint.h"

#include "Q35Layout.h"

// Fills the unused module stack with a known byte, calls a function through an assembly thunk,
// then scans up from the bottom for the first byte that differs. The thunk copies the arguments
// and stores the callee's entry stack pointer, so the distance is counted from there and not from
// the painting caller.
extern "C" UINTN CallNotingEntryStack(UINTN Function, UINTN Argument0, UINTN Argument1, UINTN Argument2,
                                      UINTN *EntryStack);

// The callee's stack pointer at its first instruction is the thunk's just before the call, less the
// return address the call pushes.
__asm__(
    ".text\n"
    ".globl CallNotingEntryStack\n"
    "CallNotingEntryStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl 20(%ebp)\n"  // Argument2
    "  pushl 16(%ebp)\n"  // Argument1
    "  pushl 12(%ebp)\n"  // Argument0
    "  movl 24(%ebp), %ecx\n"
    "  leal -4(%esp), %edx\n"
    "  movl %edx, (%ecx)\n"
    "  call *8(%ebp)\n"
    "  leave\n"
    "  ret\n");

namespace {

UINTN CurrentStackPointer(VOID) {
  UINTN Sp;
  __asm__ __volatile__("movl %%esp, %0" : "=r"(Sp));
  return Sp;
}

}  // namespace

UINTN CallOnPaintedStack(UINTN Function, UINTN Argument0, UINTN Argument1, UINTN Argument2, UINT32 *Used) {
  const UINTN Sp = CurrentStackPointer();
  volatile UINT8 *Bottom = reinterpret_cast<volatile UINT8 *>(Q35_MODULE_STACK_BOTTOM);
  // The top STACK_PAINT_RESERVE bytes stay unpainted because the thunk's frame lands there.
  const UINTN Painted = Sp - STACK_PAINT_RESERVE - Q35_MODULE_STACK_BOTTOM;
  for (UINTN Index = 0; Index < Painted; ++Index) {
    Bottom[Index] = STACK_PAINT_BYTE;
  }
  UINTN EntryStack = 0;
  const UINTN Result = CallNotingEntryStack(Function, Argument0, Argument1, Argument2, &EntryStack);
  UINTN Deepest = 0;
  // Stacks grow down, so the first changed byte from the bottom is the deepest one reached.
  while (Deepest < Painted && Bottom[Deepest] == STACK_PAINT_BYTE) {
    ++Deepest;
  }
  *Used = (UINT32)(EntryStack - (Q35_MODULE_STACK_BOTTOM + Deepest));
  return Result;
}

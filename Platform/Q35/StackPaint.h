// Measures how deep a call goes into the module stack: paint below, call, find the deepest change.
#ifndef PLATFORM_Q35_STACKPAINT_H_
#define PLATFORM_Q35_STACKPAINT_H_

#include "PiBaseTypes.h"
#include "Q35Layout.h"

#define STACK_PAINT_BYTE 0xA5u
// Bytes below the caller's stack pointer left unpainted for the call's own arguments.
#define STACK_PAINT_RESERVE 64u

inline UINTN CurrentStackPointer(VOID) {
  UINTN Sp;
  __asm__ __volatile__("movl %%esp, %0" : "=r"(Sp));
  return Sp;
}

// Runs Call() and stores in *Used the bytes it used below this function's stack pointer.
template <typename CallType>
auto CallOnPaintedStack(CallType &&Call, UINT32 *Used) {
  const UINTN Sp = CurrentStackPointer();
  volatile UINT8 *Bottom = reinterpret_cast<volatile UINT8 *>(Q35_MODULE_STACK_BOTTOM);
  const UINTN Painted = Sp - STACK_PAINT_RESERVE - Q35_MODULE_STACK_BOTTOM;
  for (UINTN Index = 0; Index < Painted; ++Index) {
    Bottom[Index] = STACK_PAINT_BYTE;
  }
  auto Result = Call();
  UINTN Deepest = 0;
  while (Deepest < Painted && Bottom[Deepest] == STACK_PAINT_BYTE) {
    ++Deepest;
  }
  *Used = (UINT32)(Sp - (Q35_MODULE_STACK_BOTTOM + Deepest));
  return Result;
}

#endif  // PLATFORM_Q35_STACKPAINT_H_

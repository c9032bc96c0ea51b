// SPDX-License-Identifier: BSD-2-Clause-Patent
// Measures how deep a PEIM's call goes into the module stack: paints the stack below the caller, calls
// through a thunk that notes the stack pointer the callee starts with (its return address on top), and
// finds the deepest byte that changed. Touches the module stack from Q35_MODULE_STACK_BOTTOM up to the
// caller's stack pointer; single-threaded.
#ifndef PLATFORM_Q35_STACKPAINT_H_
#define PLATFORM_Q35_STACKPAINT_H_

#include "PiBaseTypes.h"

#define STACK_PAINT_BYTE 0xA5u
// Bytes below the caller's stack pointer left unpainted for the thunk's frame and the call's arguments.
#define STACK_PAINT_RESERVE 64u

// Calls Function(Argument0, Argument1, Argument2), cdecl (a callee of fewer parameters ignores the rest),
// and stores in *Used the bytes it wrote below the stack pointer it started with: the figure the image
// report's static bound counts from the same point, so *Used never exceeds that bound.
UINTN CallOnPaintedStack(UINTN Function, UINTN Argument0, UINTN Argument1, UINTN Argument2, UINT32 *Used);

#endif  // PLATFORM_Q35_STACKPAINT_H_

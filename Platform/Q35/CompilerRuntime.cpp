// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two routines a compiler may call in freestanding code for large zero-fills and copies. Built
// with -fno-builtin, so these loops stay loops.
#include "PiBaseTypes.h"

extern "C" VOID *memset(VOID *Destination, int Value, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = (UINT8)Value;
  }
  return Destination;
}

extern "C" VOID *memcpy(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return Destination;
}

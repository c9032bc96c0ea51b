// SPDX-License-Identifier: BSD-2-Clause-Patent
// Clears work areas so that no stack byte leaves the module.
#include "StatusCodeReport.h"

extern "C" VOID *ZeroMemory(VOID *Buffer, UINTN Length) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) {
    Bytes[Index] = 0;
  }
  return Buffer;
}

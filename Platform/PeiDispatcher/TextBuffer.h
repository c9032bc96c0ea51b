// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bounded text assembly for refusal messages: always NUL-terminated, cut at the capacity.
#ifndef PLATFORM_PEIDISPATCHER_TEXTBUFFER_H_
#define PLATFORM_PEIDISPATCHER_TEXTBUFFER_H_

#include "PiBaseTypes.h"

typedef struct {
  CHAR8 *Text;
  UINTN Capacity;  // at least 1
  UINTN Length;
} TEXT_BUFFER;

TEXT_BUFFER TextBufferOf(CHAR8 *Text, UINTN Capacity);
VOID TextAppend(TEXT_BUFFER *Buffer, const CHAR8 *Text);
VOID TextAppendHex(TEXT_BUFFER *Buffer, UINT64 Value);  // "0x" and the fewest upper-case digits
VOID TextAppendDecimal(TEXT_BUFFER *Buffer, UINT32 Value);
VOID TextAppendGuid(TEXT_BUFFER *Buffer, const EFI_GUID *Guid);  // registry format, upper case

#endif  // PLATFORM_PEIDISPATCHER_TEXTBUFFER_H_

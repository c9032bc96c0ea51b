// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TextBuffer.h"

namespace {

const CHAR8 kHexDigits[] = "0123456789ABCDEF";

// Keeps one byte back for the NUL, so with Capacity 4 three characters fit and later ones are
// dropped without a sign. Rewriting the NUL each time keeps the text terminated after every
// append.
VOID AppendChar(TEXT_BUFFER *Buffer, CHAR8 Char) {
  if (Buffer->Length + 1 < Buffer->Capacity) {
    Buffer->Text[Buffer->Length++] = Char;
    Buffer->Text[Buffer->Length] = '\0';
  }
}

// Starts at the highest nibble and keeps leading zeros: 0x2A with 4 digits shifts by 12, 8, 4 and
// 0 and gives 002A. Digits must not exceed 16, or the shift reaches the width of Value.
VOID AppendDigits(TEXT_BUFFER *Buffer, UINT64 Value, UINTN Digits) {
  for (UINTN Index = Digits; Index > 0; --Index) {
    AppendChar(Buffer, kHexDigits[(Value >> (4 * (Index - 1))) & 0xF]);
  }
}

}  // namespace

TEXT_BUFFER TextBufferOf(CHAR8 *Text, UINTN Capacity) {
  Text[0] = '\0';
  return TEXT_BUFFER{Text, Capacity, 0};
}

VOID TextAppend(TEXT_BUFFER *Buffer, const CHAR8 *Text) {
  while (*Text != '\0') {
    AppendChar(Buffer, *Text++);
  }
}

VOID TextAppendHex(TEXT_BUFFER *Buffer, UINT64 Value) {
  UINTN Digits = 1;
  // Testing Digits first keeps the shift below 64. Zero stops at once and gives 0x0.
  while (Digits < 16 && (Value >> (4 * Digits)) != 0) {
    ++Digits;
  }
  TextAppend(Buffer, "0x");
  AppendDigits(Buffer, Value, Digits);
}

VOID TextAppendDecimal(TEXT_BUFFER *Buffer, UINT32 Value) {
  CHAR8 Digits[10];
  UINTN Count = 0;
  // Digits come out lowest first, so 405 is stored as 5, 0, 4 and appended backwards. The body
  // runs once even for zero.
  do {
    Digits[Count++] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    AppendChar(Buffer, Digits[--Count]);
  }
}

VOID TextAppendGuid(TEXT_BUFFER *Buffer, const EFI_GUID *Guid) {
  AppendDigits(Buffer, Guid->Data1, 8);
  AppendChar(Buffer, '-');
  AppendDigits(Buffer, Guid->Data2, 4);
  AppendChar(Buffer, '-');
  AppendDigits(Buffer, Guid->Data3, 4);
  AppendChar(Buffer, '-');
  for (UINTN Index = 0; Index < sizeof(Guid->Data4); ++Index) {
    if (Index == 2) {
      AppendChar(Buffer, '-');
    }
    AppendDigits(Buffer, Guid->Data4[Index], 2);
  }
}

// Packs a format and the raw arguments it consumes into a debug record; no text is formatted here.
#include <stdarg.h>

#include "DebugOutput.h"
#include "DebugRecordFormat.h"
#include "StatusCodeReport.h"

namespace {

// Counts at most Limit + 1 characters, so an overlong format is never read to its end.
UINTN BoundedFormatLength(const CHAR8 *Format, UINTN Limit) {
  UINTN Length = 0;
  while (Length <= Limit && Format[Length] != '\0') {
    ++Length;
  }
  return Length;
}

// Appends one argument of the given kind at *Cursor; FALSE when it would pass the argument area.
BOOLEAN PackSlot(DEBUG_RECORD *Record, UINTN *Cursor, DEBUG_SLOT_KIND Kind, va_list *Arguments) {
  const UINTN Size = DebugSlotSize(Kind);
  if (Size == 0) {
    return TRUE;
  }
  if (Size > DEBUG_RECORD_ARGUMENTS_SIZE - *Cursor) {
    return FALSE;
  }
  UINT64 Value = 0;
  switch (Kind) {
    case DebugSlotValue32:
      Value = va_arg(*Arguments, UINT32);
      break;
    case DebugSlotValue64:
      Value = va_arg(*Arguments, UINT64);
      break;
    case DebugSlotPointer:
      Value = (UINTN)va_arg(*Arguments, const VOID *);
      break;
    case DebugSlotStatus:
      Value = va_arg(*Arguments, EFI_STATUS);
      break;
    case DebugSlotNone:
      break;
  }
  // Little-endian target: the low bytes of Value are the slot.
  CopyMemory(&Record->Arguments[*Cursor], &Value, Size);
  *Cursor += Size;
  return TRUE;
}

}  // namespace

extern "C" VOID SendDebugRecord(UINT32 Level, const CHAR8 *Format, va_list Arguments) {
  const UINTN Length = BoundedFormatLength(Format, DEBUG_FORMAT_MAX_LENGTH);
  if (Length > DEBUG_FORMAT_MAX_LENGTH) {
    return;
  }

  DEBUG_RECORD Record;
  Record.Info.ErrorLevel = Level;
  // Unused argument bytes go out as zeros, never as stack contents.
  ZeroMemory(Record.Arguments, sizeof(Record.Arguments));
  CopyMemory(Record.Format, Format, Length + 1);

  va_list Cursor;
  va_copy(Cursor, Arguments);
  UINTN Packed = 0;
  BOOLEAN Fits = TRUE;
  for (UINTN Index = 0; Fits && Format[Index] != '\0'; ++Index) {
    if (Format[Index] != '%') {
      continue;
    }
    DEBUG_SPECIFIER Specifier;
    Fits = DebugWalkSpecifier(
        Format, Index, &Specifier, [](UINTN) {},
        [&]() { return PackSlot(&Record, &Packed, DebugSlotValue32, &Cursor); });
    if (Fits) {
      const DEBUG_SLOT_KIND Kind = DebugConversionSlot(Format[Specifier.Conversion], Specifier.Long);
      Fits = PackSlot(&Record, &Packed, Kind, &Cursor);
      Index = Specifier.Conversion;
    }
  }
  va_end(Cursor);

  if (Fits) {
    (VOID) ReportDebugStatusCode(&Record, DEBUG_RECORD_FORMAT_OFFSET + Length + 1);
  }
}

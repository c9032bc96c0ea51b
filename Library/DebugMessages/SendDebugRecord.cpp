// Packs a format and the raw arguments it consumes into a debug record; no text is formatted here.
#include <stdarg.h>

#include "DebugOutput.h"
#include "DebugRecordFormat.h"
#include "StatusCodeReport.h"

namespace {

template <typename T>
VOID StoreSlot(UINT8 *Slot, T Value) {
  // Slots are not aligned for T; a fixed-size builtin copy is one unaligned store, never a call.
  __builtin_memcpy(Slot, &Value, sizeof(T));
}

// Appends one argument of the given kind at *Packed; FALSE when it would pass the argument area.
BOOLEAN PackSlot(DEBUG_RECORD *Record, UINTN *Packed, DEBUG_SLOT_KIND Kind, va_list *Arguments) {
  const UINTN Size = DebugSlotSize(Kind);
  if (Size > DEBUG_RECORD_ARGUMENTS_SIZE - *Packed) {
    return FALSE;
  }
  UINT8 *Slot = &Record->Arguments[*Packed];
  *Packed += Size;
  switch (Kind) {
    case DebugSlotValue32:
      StoreSlot(Slot, va_arg(*Arguments, UINT32));
      break;
    case DebugSlotValue64:
      StoreSlot(Slot, va_arg(*Arguments, UINT64));
      break;
    case DebugSlotPointer:
      StoreSlot(Slot, va_arg(*Arguments, const VOID *));
      break;
    case DebugSlotStatus:
      StoreSlot(Slot, va_arg(*Arguments, EFI_STATUS));
      break;
    case DebugSlotNone:
      break;
  }
  return TRUE;
}

}  // namespace

extern "C" VOID SendDebugRecord(UINT32 Level, const CHAR8 *Format, va_list Arguments) {
  DEBUG_RECORD Record;
  // Copies the format with its NUL while measuring it, reading at most 104 characters.
  for (UINTN Length = 0;; ++Length) {
    if (Length > DEBUG_FORMAT_MAX_LENGTH) {
      return;
    }
    Record.Format[Length] = Format[Length];
    if (Format[Length] == '\0') {
      break;
    }
  }
  Record.Info.ErrorLevel = Level;
  // Unused argument bytes go out as zeros, never as stack contents.
  ZeroMemory(Record.Arguments, sizeof(Record.Arguments));

  va_list Cursor;
  va_copy(Cursor, Arguments);
  UINTN Packed = 0;
  UINTN Index = 0;
  BOOLEAN Fits = TRUE;
  for (; Fits && Format[Index] != '\0'; ++Index) {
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
    // The scan ended at the NUL, so Index is the format's length.
    (VOID) ReportDebugStatusCode(&Record, DEBUG_RECORD_FORMAT_OFFSET + Index + 1);
  }
}

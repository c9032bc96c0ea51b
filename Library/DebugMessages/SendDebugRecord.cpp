// SPDX-License-Identifier: BSD-2-Clause-Patent
// Packs a format and the raw arguments it consumes into a debug record; no text is formatted here.
#include <stdarg.h>

#include "DebugOutput.h"
#include "DebugRecordFormat.h"
#include "StatusCodeReport.h"

namespace {

// What PackArguments answers when the arguments do not fit the area.
constexpr UINTN kAbandoned = ~(UINTN)0;

template <typename T>
VOID StoreSlot(UINT8 *Slot, T Value) {
  // Slots are not aligned for T; a fixed-size builtin copy is one unaligned store, never a call.
  __builtin_memcpy(Slot, &Value, sizeof(T));
}

// Appends the next argument at *Next as a slot of its kind's width; FALSE when that would pass End.
// The argument is taken as the raw word of that width: a pointer or a status is a 32-bit word on
// IA-32 and a pointer-wide one on a wider host. Arguments is the list as SendDebugRecord holds it
// (a va_list parameter decays to a pointer on some ABIs), so va_arg moves that list on.
template <typename ArgumentList>
BOOLEAN PackSlot(UINT8 **Next, const UINT8 *End, DEBUG_SLOT_KIND Kind, ArgumentList &Arguments) {
  const UINTN Size = DebugSlotSize(Kind);
  UINT8 *Slot = *Next;
  if (Size > (UINTN)(End - Slot)) {
    return FALSE;
  }
  *Next = Slot + Size;
  if (Size == sizeof(UINT64)) {
    StoreSlot(Slot, va_arg(Arguments, UINT64));
  } else if (Size == sizeof(UINT32)) {
    StoreSlot(Slot, va_arg(Arguments, UINT32));
  }
  return TRUE;
}

// Packs every argument Format consumes into the record's area, in order: the format's length, or
// kAbandoned as soon as a slot does not fit.
template <typename ArgumentList>
UINTN PackArguments(DEBUG_RECORD *Record, const CHAR8 *Format, ArgumentList &Arguments) {
  UINT8 *Next = Record->Arguments;
  const UINT8 *const End = Record->Arguments + sizeof(Record->Arguments);
  const CHAR8 *At = Format;
  for (; *At != '\0'; ++At) {
    if (*At != '%') {
      continue;
    }
    DEBUG_SPECIFIER Specifier;
    if (!DebugWalkSpecifier(
            At, 0, &Specifier, [](UINTN) {}, [&]() { return PackSlot(&Next, End, DebugSlotValue32, Arguments); }) ||
        !PackSlot(&Next, End, DebugConversionSlot(At[Specifier.Conversion], Specifier.Long), Arguments)) {
      return kAbandoned;
    }
    At += Specifier.Conversion;
  }
  return (UINTN)(At - Format);
}

}  // namespace

extern "C" VOID SendDebugRecord(UINT32 Level, const CHAR8 *Format, va_list Arguments) {
  DEBUG_RECORD Record;
  // Copies the format with its NUL while measuring it, reading at most 104 characters.
  for (UINTN Index = 0;; ++Index) {
    if (Index > DEBUG_FORMAT_MAX_LENGTH) {
      return;
    }
    Record.Format[Index] = Format[Index];
    if (Format[Index] == '\0') {
      break;
    }
  }
  Record.Info.ErrorLevel = Level;
  // Unused argument bytes go out as zeros, never as stack contents; a word at a time.
  for (UINTN Offset = 0; Offset < sizeof(Record.Arguments); Offset += sizeof(UINT32)) {
    StoreSlot(&Record.Arguments[Offset], (UINT32)0);
  }
  // The copy is walked, not the caller's format: it is known to end within the format area.
  const UINTN Length = PackArguments(&Record, Record.Format, Arguments);
  if (Length != kAbandoned) {
    (VOID) ReportDebugStatusCode(&Record, DEBUG_RECORD_FORMAT_OFFSET + Length + 1);
  }
}

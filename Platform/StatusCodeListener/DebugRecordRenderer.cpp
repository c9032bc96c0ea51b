// SPDX-License-Identifier: BSD-2-Clause-Patent
// A console-style rendering of debug records, walking formats with the module's own slot rules.
#include "DebugRecordRenderer.h"

#include "DebugOutput.h"
#include "DebugRecordFormat.h"

namespace {

// Turns a binary debug record into text: the format string is copied out and walked, each
// conversion takes its value from the packed argument bytes, and the result goes to a bounded
// buffer. ArgumentSource hands out values in order and TextSink drops what does not fit, each
// keeping a flag that ends up in the result. Strings, GUIDs and times are stored in the record as
// addresses and are fetched through the caller's memory reader. Flags, widths and stars gather in
// a FieldFormat before the value is printed.
struct TextSink {
  CHAR8 *Text;
  UINTN Capacity;  // including the NUL
  UINTN Length;
  BOOLEAN Truncated;

  VOID Put(CHAR8 C) {
    // One byte stays free for the NUL: a capacity of 4 holds three characters, and a capacity of 0
    // holds none.
    if (Length + 1 < Capacity) {
      Text[Length++] = C;
    } else {
      Truncated = TRUE;
    }
  }
  VOID Puts(const CHAR8 *S) {
    while (*S != '\0') {
      Put(*S++);
    }
  }
};

// Reads values from the packed argument bytes, front to back. Cursor never passes Size, which is
// why the subtraction in Take cannot wrap.
struct ArgumentSource {
  const UINT8 *Area;
  UINTN Size;  // argument bytes the record really holds
  UINTN Cursor;
  BOOLEAN Missing;

  BOOLEAN Take(DEBUG_SLOT_KIND Kind, UINT64 *Value) {
    const UINTN Width = DebugSlotSize(Kind);
    *Value = 0;
    // A slot of no width, as for text that is not a conversion, succeeds and consumes nothing.
    if (Width == 0) {
      return TRUE;
    }
    if (Width > Size - Cursor) {
      Missing = TRUE;
      return FALSE;
    }
    // Built byte by byte, lowest first, since packed values may be unaligned: 34 12 00 00 gives
    // 0x1234.
    for (UINTN Byte = 0; Byte < Width; ++Byte) {
      *Value |= (UINT64)Area[Cursor + Byte] << (8 * Byte);
    }
    Cursor += Width;
    return TRUE;
  }
};

struct FieldFormat {
  BOOLEAN LeftAlign;
  BOOLEAN ZeroPad;
  BOOLEAN PlusSign;
  BOOLEAN SpaceSign;
  BOOLEAN InPrecision;
  BOOLEAN HasPrecision;
  UINTN Width;
  UINTN Precision;
};

// Caps numbers taken from formats or arguments; nothing rendered is wider than this.
constexpr UINTN kMaxField = 512;

// Applied after every digit, so a long run of digits in a format cannot overflow: the largest
// intermediate value is 512 * 10 + 9.
UINTN Clamp(UINTN Value) { return Value > kMaxField ? kMaxField : Value; }

// Called for one character at a time, so meaning depends on what came before. In "%08x" the 0 sets
// ZeroPad and the 8 the width; in "%10d" the 0 follows a 1 and makes the width 10.
VOID ApplyFlag(FieldFormat *Field, CHAR8 C) {
  if (C == '-') {
    Field->LeftAlign = TRUE;
  } else if (C == '+') {
    Field->PlusSign = TRUE;
  } else if (C == ' ') {
    Field->SpaceSign = TRUE;
  } else if (C == '.') {
    Field->InPrecision = TRUE;
    Field->HasPrecision = TRUE;
    Field->Precision = 0;
  } else if (C >= '0' && C <= '9') {
    const UINTN Digit = (UINTN)(C - '0');
    if (Field->InPrecision) {
      Field->Precision = Clamp(Field->Precision * 10 + Digit);
    } else if (C == '0' && Field->Width == 0) {
      Field->ZeroPad = TRUE;
    } else {
      Field->Width = Clamp(Field->Width * 10 + Digit);
    }
  }
}

// Follows C for negative stars: a width of -8 means left-aligned in 8, and a negative precision
// counts as none given.
VOID ApplyStar(FieldFormat *Field, UINT32 Value) {
  const INT32 Signed = (INT32)Value;
  if (Field->InPrecision) {
    Field->HasPrecision = Signed >= 0;
    Field->Precision = Signed >= 0 ? Clamp((UINTN)Signed) : 0;
  } else if (Signed < 0) {
    Field->LeftAlign = TRUE;
    // Widened before negating, because the lowest INT32 has no positive counterpart in 32 bits.
    Field->Width = Clamp((UINTN)(0 - (INT64)Signed));
  } else {
    Field->Width = Clamp((UINTN)Signed);
  }
}

// Emits Body (Length characters, or a NUL-ended string when Length is ~0) padded to the width.
VOID PutField(TextSink *Sink, const FieldFormat &Field, const CHAR8 *Body, UINTN Length) {
  const UINTN Pad = Field.Width > Length ? Field.Width - Length : 0;
  if (!Field.LeftAlign) {
    for (UINTN Index = 0; Index < Pad; ++Index) {
      Sink->Put(' ');
    }
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    Sink->Put(Body[Index]);
  }
  if (Field.LeftAlign) {
    for (UINTN Index = 0; Index < Pad; ++Index) {
      Sink->Put(' ');
    }
  }
}

// Divides by a small base bit by bit: a 32-bit target then needs no compiler runtime helper.
UINT32 DivideInPlace(UINT64 *Value, UINT32 Divisor) {
  UINT64 Quotient = 0;
  UINT64 Remainder = 0;
  // Long division in binary, high bit first; Remainder is below Divisor before each step, so one
  // subtraction is enough. For 26 / 10 it runs 1, 3, 6, 13 less 10, then 6: quotient 2, remainder
  // 6.
  for (int Bit = 63; Bit >= 0; --Bit) {
    Remainder = (Remainder << 1) | ((*Value >> Bit) & 1u);
    if (Remainder >= Divisor) {
      Remainder -= Divisor;
      Quotient |= (UINT64)1 << Bit;
    }
  }
  *Value = Quotient;
  return (UINT32)Remainder;
}

VOID PutNumber(TextSink *Sink, FieldFormat Field, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base,
               BOOLEAN Upper) {
  const CHAR8 *Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Holds the longest case: kMaxField digits from the precision or the width, plus a sign. Digits
  // come out lowest first, so the text is built backwards and turned round at the end.
  CHAR8 Reversed[kMaxField + 24];
  UINTN Count = 0;
  do {
    Reversed[Count++] = Digits[DivideInPlace(&Magnitude, Base)];
  } while (Magnitude != 0);
  if (Field.HasPrecision && Field.Precision == 0 && Count == 1 && Reversed[0] == '0') {
    Count = 0;  // C rule: zero with precision 0 prints no digits
  }
  const UINTN MinDigits = Field.HasPrecision ? Field.Precision : 0;
  while (Count < MinDigits) {
    Reversed[Count++] = '0';
  }
  CHAR8 Sign = 0;
  if (Negative) {
    Sign = '-';
  } else if (Field.PlusSign && Base == 10) {
    Sign = '+';
  } else if (Field.SpaceSign && Base == 10) {
    Sign = ' ';
  }
  // Zero padding fills the width between the sign and the digits.
  if (Field.ZeroPad && !Field.LeftAlign && !Field.HasPrecision) {
    // The sign takes one place of the width: -42 in "%06d" is filled to five digits and becomes
    // "-00042".
    const UINTN Room = Field.Width > (Sign != 0 ? 1u : 0u) ? Field.Width - (Sign != 0 ? 1u : 0u) : 0;
    while (Count < Room) {
      Reversed[Count++] = '0';
    }
  }
  if (Sign != 0) {
    Reversed[Count++] = Sign;
  }
  CHAR8 Body[sizeof(Reversed)];
  for (UINTN Index = 0; Index < Count; ++Index) {
    Body[Index] = Reversed[Count - 1 - Index];
  }
  PutField(Sink, Field, Body, Count);
}

// Prints exactly Digits hex digits, leading zeros included: 0x1A2 with 4 gives 01A2. Higher digits
// are dropped.
VOID PutHexFixed(TextSink *Sink, UINT64 Value, UINTN Digits) {
  for (UINTN Index = Digits; Index > 0; --Index) {
    Sink->Put("0123456789ABCDEF"[(Value >> (4 * (Index - 1))) & 0xF]);
  }
}

VOID PutAddressPlaceholder(TextSink *Sink, const CHAR8 *What, UINT64 Address) {
  Sink->Put('<');
  Sink->Puts(What);
  Sink->Puts(" 0x");
  PutHexFixed(Sink, Address, 2 * sizeof(VOID *));
  Sink->Put('>');
}

// The gate for each address taken from a record. Without a reader it fails, and so does a range
// that would wrap or an address too large for UINTN; callers then print a placeholder.
BOOLEAN ReadTrusted(const DEBUG_MEMORY_READER *Memory, UINT64 Address, VOID *Buffer, UINTN Length) {
  if (Memory == nullptr || Memory->Read == nullptr || Address > (UINTN)-1 - Length) {
    return FALSE;
  }
  return Memory->Read(Memory->Context, (UINTN)Address, Buffer, Length);
}

// Strings are copied through the reader one character at a time, so a string that runs off the
// readable range stops there.
VOID PutString(TextSink *Sink, const FieldFormat &Field, const DEBUG_MEMORY_READER *Memory,
               UINT64 Address, UINTN CharSize) {
  if (Address == 0) {
    PutField(Sink, Field, "(null)", 6);
    return;
  }
  // Precision limits the reading as well as the output, so "%.4a" works on four characters with no
  // NUL after them.
  const UINTN Limit = Field.HasPrecision && Field.Precision < DEBUG_RENDER_MAX_STRING
                          ? Field.Precision
                          : DEBUG_RENDER_MAX_STRING;
  // Three more than the limit, for the dots that mark a string cut short.
  CHAR8 Body[DEBUG_RENDER_MAX_STRING + 3];
  UINTN Count = 0;
  for (; Count < Limit; ++Count) {
    // Cleared for each character: a one-byte read fills just the low half, and the upper half must
    // be zero for the tests below.
    UINT16 Unit = 0;
    if (!ReadTrusted(Memory, Address + Count * CharSize, &Unit, CharSize)) {
      // Unreadable from the start shows the address; failing later keeps the characters already
      // read.
      if (Count == 0) {
        PutAddressPlaceholder(Sink, "unreadable", Address);
        return;
      }
      break;
    }
    if (Unit == 0) {
      break;
    }
    Body[Count] = Unit < 0x80 ? (CHAR8)Unit : '?';
  }
  if (Count == DEBUG_RENDER_MAX_STRING) {
    Body[Count++] = '.';
    Body[Count++] = '.';
    Body[Count++] = '.';
  }
  PutField(Sink, Field, Body, Count);
}

VOID PutGuid(TextSink *Sink, const DEBUG_MEMORY_READER *Memory, UINT64 Address) {
  EFI_GUID Guid;
  if (!ReadTrusted(Memory, Address, &Guid, sizeof(Guid))) {
    PutAddressPlaceholder(Sink, "unreadable", Address);
    return;
  }
  PutHexFixed(Sink, Guid.Data1, 8);
  Sink->Put('-');
  PutHexFixed(Sink, Guid.Data2, 4);
  Sink->Put('-');
  PutHexFixed(Sink, Guid.Data3, 4);
  Sink->Put('-');
  for (UINTN Index = 0; Index < 8; ++Index) {
    // The usual GUID text form puts a dash after the first two bytes of Data4.
    if (Index == 2) {
      Sink->Put('-');
    }
    PutHexFixed(Sink, Guid.Data4[Index], 2);
  }
}

// EFI_TIME: Year, Month, Day, Hour, Minute, Second, then fields not printed.
VOID PutTime(TextSink *Sink, const DEBUG_MEMORY_READER *Memory, UINT64 Address) {
  UINT8 Time[16];
  if (!ReadTrusted(Memory, Address, Time, sizeof(Time))) {
    PutAddressPlaceholder(Sink, "unreadable", Address);
    return;
  }
  FieldFormat Two = {};
  Two.ZeroPad = TRUE;
  Two.Width = 2;
  FieldFormat Four = Two;
  Four.Width = 4;
  PutNumber(Sink, Two, Time[2], FALSE, 10, FALSE);
  Sink->Put('/');
  PutNumber(Sink, Two, Time[3], FALSE, 10, FALSE);
  Sink->Put('/');
  // Year is stored low byte first: E8 07 gives 2024. The output order is month, day, year.
  PutNumber(Sink, Four, (UINT64)(Time[0] | (Time[1] << 8)), FALSE, 10, FALSE);
  Sink->Put(' ');
  PutNumber(Sink, Two, Time[4], FALSE, 10, FALSE);
  Sink->Put(':');
  PutNumber(Sink, Two, Time[5], FALSE, 10, FALSE);
  Sink->Put(':');
  PutNumber(Sink, Two, Time[6], FALSE, 10, FALSE);
}

// Returns null for a status without a name here, which makes PutStatus print the number instead.
const CHAR8 *StatusText(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS:
      return "Success";
    case EFI_INVALID_PARAMETER:
      return "Invalid Parameter";
    case EFI_UNSUPPORTED:
      return "Unsupported";
    case EFI_NOT_READY:
      return "Not Ready";
    case EFI_DEVICE_ERROR:
      return "Device Error";
    case EFI_OUT_OF_RESOURCES:
      return "Out of Resources";
    case EFI_NOT_FOUND:
      return "Not Found";
    case EFI_NOT_AVAILABLE_YET:
      return "Not Available Yet";
    default:
      return nullptr;
  }
}

VOID PutStatus(TextSink *Sink, const FieldFormat &Field, UINT64 Value) {
  const CHAR8 *Text = StatusText((EFI_STATUS)Value);
  if (Text != nullptr) {
    UINTN Length = 0;
    while (Text[Length] != '\0') {
      ++Length;
    }
    PutField(Sink, Field, Text, Length);
    return;
  }
  Sink->Puts("Status 0x");
  PutHexFixed(Sink, Value, 2 * sizeof(EFI_STATUS));
}

VOID PutConversion(TextSink *Sink, const FieldFormat &Field, CHAR8 Conversion, BOOLEAN Long,
                   UINT64 Value, const DEBUG_MEMORY_READER *Memory) {
  switch (Conversion) {
    case 'd': {
      // Without the long modifier the low 32 bits carry the sign, so 0xFFFFFFFF prints as -1.
      const INT64 Signed = Long ? (INT64)Value : (INT64)(INT32)(UINT32)Value;
      // Negated as unsigned, which stays defined for the lowest INT64.
      const UINT64 Magnitude = Signed < 0 ? 0 - (UINT64)Signed : (UINT64)Signed;
      PutNumber(Sink, Field, Magnitude, Signed < 0, 10, FALSE);
      break;
    }
    case 'u':
      PutNumber(Sink, Field, Value, FALSE, 10, FALSE);
      break;
    case 'x':
    case 'X':
      PutNumber(Sink, Field, Value, FALSE, 16, Conversion == 'X');
      break;
    case 'p':
      Sink->Puts("0x");
      // Two digits per byte of the slot, so the width follows the pointer size used by the record
      // and not the flags in the format.
      PutHexFixed(Sink, Value, 2 * DebugSlotSize(DebugConversionSlot('p', Long)));
      break;
    case 'c': {
      const CHAR8 C = (CHAR8)(Value & 0xFF);
      PutField(Sink, Field, &C, 1);
      break;
    }
    case 'a':
    case 's':
      PutString(Sink, Field, Memory, Value, 1);
      break;
    case 'S':
      PutString(Sink, Field, Memory, Value, 2);
      break;
    case 'g':
      PutGuid(Sink, Memory, Value);
      break;
    case 't':
      PutTime(Sink, Memory, Value);
      break;
    case 'r':
      PutStatus(Sink, Field, Value);
      break;
    default:
      break;
  }
}

}  // namespace

// Accepts records that are short, oversized or null: the sizes are clamped first, and whatever can
// be rendered is rendered, with Malformed set in the result.
DEBUG_RENDER_RESULT RenderDebugRecord(const VOID *Record, UINTN RecordSize,
                                      const DEBUG_MEMORY_READER *Memory, CHAR8 *Text,
                                      UINTN TextCapacity) {
  TextSink Sink = {Text, TextCapacity, 0, FALSE};
  DEBUG_RENDER_RESULT Result = {0, FALSE, FALSE};
  const UINT8 *Bytes = static_cast<const UINT8 *>(Record);

  // A private NUL-ended copy of the format: the walk never reads past the record.
  CHAR8 Format[DEBUG_RECORD_FORMAT_AREA_SIZE + 1];
  UINTN FormatBytes = 0;
  if (Bytes != nullptr && RecordSize > DEBUG_RECORD_FORMAT_OFFSET) {
    FormatBytes = RecordSize - DEBUG_RECORD_FORMAT_OFFSET;
    if (FormatBytes > DEBUG_RECORD_FORMAT_AREA_SIZE) {
      FormatBytes = DEBUG_RECORD_FORMAT_AREA_SIZE;
    }
  }
  BOOLEAN Terminated = FALSE;
  // Stops after the first NUL. If none is found, the NUL stored after the loop ends the copy and
  // the record is reported as malformed.
  for (UINTN Index = 0; Index < FormatBytes && !Terminated; ++Index) {
    Format[Index] = (CHAR8)Bytes[DEBUG_RECORD_FORMAT_OFFSET + Index];
    Terminated = Format[Index] == '\0';
  }
  Format[FormatBytes] = '\0';
  Result.Malformed = !Terminated || RecordSize > DEBUG_RECORD_MAX_SIZE;

  UINTN ArgumentBytes = 0;
  if (Bytes != nullptr && RecordSize > DEBUG_RECORD_ARGUMENTS_OFFSET) {
    ArgumentBytes = RecordSize - DEBUG_RECORD_ARGUMENTS_OFFSET;
    if (ArgumentBytes > DEBUG_RECORD_ARGUMENTS_SIZE) {
      ArgumentBytes = DEBUG_RECORD_ARGUMENTS_SIZE;
    }
  }
  // A null record gets no offset added and a size of 0, so Take fails before it touches Area.
  ArgumentSource Arguments = {Bytes + (Bytes != nullptr ? DEBUG_RECORD_ARGUMENTS_OFFSET : 0),
                              ArgumentBytes, 0, FALSE};

  for (UINTN Index = 0; Format[Index] != '\0'; ++Index) {
    if (Format[Index] != '%') {
      Sink.Put(Format[Index]);
      continue;
    }
    FieldFormat Field = {};
    DEBUG_SPECIFIER Specifier;
    // Flags and stars are handled during the walk, so star arguments are taken before the value
    // they format: "%*d" with 5 and 42 prints 42 in five columns.
    const BOOLEAN Complete = DebugWalkSpecifier(
        Format, Index, &Specifier, [&](UINTN At) { ApplyFlag(&Field, Format[At]); },
        [&]() {
          UINT64 Star = 0;
          if (!Arguments.Take(DebugSlotValue32, &Star)) {
            return FALSE;
          }
          ApplyStar(&Field, (UINT32)Star);
          return TRUE;
        });
    UINT64 Value = 0;
    const CHAR8 Conversion = Complete ? Format[Specifier.Conversion] : '\0';
    const DEBUG_SLOT_KIND Kind = DebugConversionSlot(Conversion, Specifier.Long);
    if (!Complete || !Arguments.Take(Kind, &Value)) {
      // The record ran out of arguments: say so and stop, the rest would be misaligned.
      Sink.Puts("<missing argument>");
      break;
    }
    // A percent sign directly after the first one is an escape; with flags in between, this test
    // does not hold.
    if (Conversion == '%' && Specifier.Conversion == Index + 1) {
      Sink.Put('%');
    } else if (Kind == DebugSlotNone) {
      // Not a conversion: show it as written.
      for (UINTN At = Index; At <= Specifier.Conversion; ++At) {
        Sink.Put(Format[At]);
      }
    } else {
      PutConversion(&Sink, Field, Conversion, Specifier.Long, Value, Memory);
    }
    // Leaves Index on the conversion character; the loop's increment then steps past it.
    Index = Specifier.Conversion;
  }

  // Put keeps Length below the capacity, so the NUL fits; with no capacity, Text is not touched.
  if (TextCapacity > 0) {
    Text[Sink.Length] = '\0';
  }
  Result.Length = Sink.Length;
  Result.Truncated = Sink.Truncated;
  Result.Malformed = Result.Malformed || Arguments.Missing;
  return Result;
}

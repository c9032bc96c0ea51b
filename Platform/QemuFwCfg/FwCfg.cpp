// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FwCfg.h"

#include "PlatformAccess.h"
#include "PlatformAccessWide.h"

namespace {

// Looks up a named fw_cfg file and parses its text as a 32-bit number. The device is a stream:
// writing a selector rewinds to the start of that item and each data read moves on one byte, so
// the order and number of reads matter throughout.
constexpr UINT16 kSelectSignature = 0x0000;
constexpr UINT16 kSelectDirectory = 0x0019;
constexpr UINTN kNameSize = 56;

UINT32 ReadBigEndian(UINTN Bytes) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Bytes; ++Index) {
    Value = (Value << 8) | IoRead8(FW_CFG_DATA_PORT);
  }
  return Value;
}

BOOLEAN Present(VOID) {
  IoWrite16(FW_CFG_SELECTOR_PORT, kSelectSignature);
  return ReadBigEndian(4) == 0x51454D55u ? TRUE : FALSE;  // "QEMU"
}

BOOLEAN ParseNumber(const CHAR8 *Text, UINTN Length, UINT32 *Value) {
  UINT32 Base = 10;
  UINTN Index = 0;
  if (Length > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Index = 2;
  }
  // Empty text is no number. A bare "0x" is too short for the hex branch and fails at the 'x' as
  // decimal.
  if (Index == Length) {
    return FALSE;
  }
  UINT32 Result = 0;
  for (; Index < Length; ++Index) {
    const CHAR8 C = Text[Index];
    UINT32 Digit = 0;
    if (C >= '0' && C <= '9') {
      Digit = (UINT32)(C - '0');
    } else if (Base == 16 && C >= 'a' && C <= 'f') {
      Digit = (UINT32)(C - 'a' + 10);
    } else if (Base == 16 && C >= 'A' && C <= 'F') {
      Digit = (UINT32)(C - 'A' + 10);
    } else {
      return FALSE;
    }
    // Tests before multiplying: in decimal, 429496729 may still take a 5, giving 4294967295, but
    // not a 6.
    if (Result > (0xFFFFFFFFu - Digit) / Base) {
      return FALSE;  // past 32 bits: refused rather than wrapped
    }
    Result = Result * Base + Digit;
  }
  *Value = Result;
  return TRUE;
}

}  // namespace

extern "C" BOOLEAN FwCfgReadNumber(const CHAR8 *Name, UINT32 *Value) {
  if (!Present()) {
    return FALSE;
  }
  IoWrite16(FW_CFG_SELECTOR_PORT, kSelectDirectory);
  const UINT32 Count = ReadBigEndian(4);
  for (UINT32 File = 0; File < Count; ++File) {
    // Each directory entry is 64 bytes, and all of them must be read, even the reserved pair, to
    // reach the next entry.
    const UINT32 Size = ReadBigEndian(4);
    const UINT16 Select = (UINT16)ReadBigEndian(2);
    (VOID) ReadBigEndian(2);
    CHAR8 FileName[kNameSize];
    for (UINTN Index = 0; Index < kNameSize; ++Index) {
      FileName[Index] = (CHAR8)IoRead8(FW_CFG_DATA_PORT);
    }
    UINTN Index = 0;
    while (Index < kNameSize && Name[Index] != '\0' && FileName[Index] == Name[Index]) {
      ++Index;
    }
    // Both names must end together, so a mere prefix does not match.
    if (Index == kNameSize || Name[Index] != '\0' || FileName[Index] != '\0') {
      continue;
    }
    CHAR8 Text[16];
    if (Size > sizeof(Text)) {
      return FALSE;
    }
    IoWrite16(FW_CFG_SELECTOR_PORT, Select);
    for (UINT32 Byte = 0; Byte < Size; ++Byte) {
      Text[Byte] = (CHAR8)IoRead8(FW_CFG_DATA_PORT);
    }
    UINTN Length = Size;
    // Drops a trailing newline or NUL: "0x11\n" is parsed as "0x11", giving 17.
    while (Length > 0 && (Text[Length - 1] == '\0' || Text[Length - 1] == '\n')) {
      --Length;
    }
    return ParseNumber(Text, Length, Value);
  }
  return FALSE;
}

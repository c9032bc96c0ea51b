// SPDX-License-Identifier: BSD-2-Clause-Patent
// How a debug format consumes argument slots: the one definition that the record packer and every
// listener that renders records share, so both walk a format alike. Header-only, freestanding.
#ifndef INCLUDE_DEBUG_RECORD_FORMAT_H_
#define INCLUDE_DEBUG_RECORD_FORMAT_H_

#include "PiBaseTypes.h"

enum DEBUG_SLOT_KIND : UINT8 {
  DebugSlotNone,     // the conversion takes no argument
  DebugSlotValue32,  // int, unsigned, char, or a '*' width/precision
  DebugSlotValue64,  // an 'l'/'L' integer: two 32-bit words on IA-32, low word first
  DebugSlotPointer,  // an address: %a %s %S %g %t and %p without 'l'
  DebugSlotStatus,   // an EFI_STATUS for %r
};

// Slot widths. On IA-32 pointers and EFI_STATUS are 4 bytes, giving the record layout that firmware
// listeners expect. On a wider host the pointer-sized kinds take UINTN-wide slots, so a listener
// gets whole pointers; every other width is the IA-32 one.
constexpr UINTN DebugSlotSize(DEBUG_SLOT_KIND Kind) {
  switch (Kind) {
    case DebugSlotValue32:
      return 4;
    case DebugSlotValue64:
      return 8;
    case DebugSlotPointer:
      return sizeof(VOID *);
    case DebugSlotStatus:
      return sizeof(EFI_STATUS);
    case DebugSlotNone:
      break;
  }
  return 0;
}

// A set of characters among the 32 from First on, one bit each; built from a string at compile
// time, so a membership test is one shift instead of a chain of compares.
constexpr UINT32 DebugCharSet(CHAR8 First, const CHAR8 *Members) {
  UINT32 Set = 0;
  for (; *Members != '\0'; ++Members) {
    Set |= 1u << (UINT32)(*Members - First);
  }
  return Set;
}

constexpr BOOLEAN DebugCharIn(CHAR8 C, CHAR8 First, UINT32 Set) {
  const UINT32 Bit = (UINT32)(UINT8)C - (UINT32)(UINT8)First;
  return Bit < 32 && ((Set >> Bit) & 1u) != 0 ? TRUE : FALSE;
}

enum DEBUG_SPECIFIER_CHAR : UINT8 {
  DebugSpecifierFlag,  // '.', '-', '+', ' ' or a digit: passed over
  DebugSpecifierLong,  // 'l' or 'L': sets Long, passed over
  DebugSpecifierStar,  // '*': takes a 32-bit argument, passed over
  DebugSpecifierEnd,   // anything else is the conversion character
};

// Passed over inside a conversion: flags, digits and the precision point.
inline constexpr UINT32 kDebugFlagChars = DebugCharSet(' ', ".-+ 0123456789");

constexpr DEBUG_SPECIFIER_CHAR DebugSpecifierCharClass(CHAR8 C) {
  if (DebugCharIn(C, ' ', kDebugFlagChars)) {
    return DebugSpecifierFlag;
  }
  if (C == 'l' || C == 'L') {
    return DebugSpecifierLong;
  }
  if (C == '*') {
    return DebugSpecifierStar;
  }
  return DebugSpecifierEnd;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a character and a flag, not two of a kind
constexpr DEBUG_SLOT_KIND DebugConversionSlot(CHAR8 Conversion, BOOLEAN Long) {
  switch (Conversion) {
    case 'p':
      return Long ? DebugSlotValue64 : DebugSlotPointer;
    case 'X':
    case 'x':
    case 'd':
    case 'u':
      return Long ? DebugSlotValue64 : DebugSlotValue32;
    case 's':
    case 'S':
    case 'a':
    case 'g':
    case 't':
      return DebugSlotPointer;
    case 'c':
      return DebugSlotValue32;
    case 'r':
      return DebugSlotStatus;
    default:
      return DebugSlotNone;
  }
}

// One conversion as the scan found it.
typedef struct {
  UINTN Conversion;  // index of the conversion character in the format
  BOOLEAN Long;
} DEBUG_SPECIFIER;

// Walks the conversion whose '%' is at Format[Percent]. OnFlag(Index) sees every passed-over
// flag or digit; OnStar() takes each '*' argument and returns FALSE to abandon the walk, which then
// returns FALSE. A format that ends inside a conversion steps back one character: that
// character becomes the conversion character.
template <typename OnFlagChar, typename OnStarChar>
inline BOOLEAN DebugWalkSpecifier(const CHAR8 *Format, UINTN Percent, DEBUG_SPECIFIER *Specifier,
                                  OnFlagChar &&OnFlag, OnStarChar &&OnStar) {
  Specifier->Long = FALSE;
  UINTN Index = Percent + 1;
  for (;; ++Index) {
    const DEBUG_SPECIFIER_CHAR Class = DebugSpecifierCharClass(Format[Index]);
    if (Class == DebugSpecifierEnd) {
      break;
    }
    if (Class == DebugSpecifierLong) {
      Specifier->Long = TRUE;
    } else if (Class == DebugSpecifierStar) {
      if (!OnStar()) {
        return FALSE;
      }
    } else {
      OnFlag(Index);
    }
  }
  if (Format[Index] == '\0') {
    --Index;
  }
  Specifier->Conversion = Index;
  return TRUE;
}

#endif  // INCLUDE_DEBUG_RECORD_FORMAT_H_

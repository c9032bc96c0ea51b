// SPDX-License-Identifier: BSD-2-Clause-Patent
// AML has no index: the trigger looks for the byte pattern of a named package and decodes it.
#include "AmlSleepType.h"

namespace {

constexpr UINT8 kNameOp = 0x08;
constexpr UINT8 kRootChar = 0x5C;  // '\'
constexpr UINT8 kPackageOp = 0x12;
constexpr UINT8 kZeroOp = 0x00;
constexpr UINT8 kOneOp = 0x01;
constexpr UINT8 kBytePrefix = 0x0A;
constexpr UINT8 kWordPrefix = 0x0B;
constexpr UINT8 kDWordPrefix = 0x0C;
constexpr UINT8 kS3Name[4] = {'_', 'S', '3', '_'};
constexpr UINT8 kMaxSleepType = 7;  // SLP_TYP is three bits

BOOLEAN IsS3Name(const UINT8 *Aml, UINTN Length, UINTN At) {
  if (Length - At < sizeof(kS3Name)) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(kS3Name); ++Index) {
    if (Aml[At + Index] != kS3Name[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// PkgLength: the lead byte's top two bits count the bytes that follow it.
BOOLEAN SkipPackageLength(const UINT8 *Aml, UINTN Length, UINTN *At) {
  if (*At >= Length) {
    return FALSE;
  }
  const UINTN Follow = Aml[*At] >> 6;
  if (Length - *At < 1 + Follow) {
    return FALSE;
  }
  *At += 1 + Follow;
  return TRUE;
}

BOOLEAN DecodeInteger(const UINT8 *Aml, UINTN Length, UINTN At, UINT32 *Value) {
  if (At >= Length) {
    return FALSE;
  }
  UINTN Bytes = 0;
  switch (Aml[At]) {
    case kZeroOp:
      *Value = 0;
      return TRUE;
    case kOneOp:
      *Value = 1;
      return TRUE;
    case kBytePrefix:
      Bytes = 1;
      break;
    case kWordPrefix:
      Bytes = 2;
      break;
    case kDWordPrefix:
      Bytes = 4;
      break;
    default:
      return FALSE;
  }
  if (Length - At - 1 < Bytes) {
    return FALSE;
  }
  *Value = 0;
  for (UINTN Index = 0; Index < Bytes; ++Index) {
    *Value |= (UINT32)Aml[At + 1 + Index] << (8 * Index);
  }
  return TRUE;
}

// Decodes the package that follows the name at NameAt.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a length and a position, not two of a kind
BOOLEAN DecodeS3Package(const UINT8 *Aml, UINTN Length, UINTN NameAt, UINT8 *SleepTypeA) {
  UINTN At = NameAt + sizeof(kS3Name);
  if (At >= Length || Aml[At] != kPackageOp) {
    return FALSE;
  }
  ++At;
  if (!SkipPackageLength(Aml, Length, &At) || At >= Length || Aml[At] == 0) {
    return FALSE;  // no room for NumElements, or an empty package
  }
  ++At;
  UINT32 Value = 0;
  if (!DecodeInteger(Aml, Length, At, &Value) || Value > kMaxSleepType) {
    return FALSE;
  }
  *SleepTypeA = (UINT8)Value;
  return TRUE;
}

}  // namespace

extern "C" BOOLEAN FindS3SleepType(const UINT8 *Aml, UINTN Length, UINT8 *SleepTypeA) {
  for (UINTN At = 0; Aml != nullptr && At < Length; ++At) {
    if (Aml[At] != kNameOp) {
      continue;
    }
    UINTN NameAt = At + 1;
    if (NameAt < Length && Aml[NameAt] == kRootChar) {
      ++NameAt;
    }
    if (IsS3Name(Aml, Length, NameAt) && DecodeS3Package(Aml, Length, NameAt, SleepTypeA)) {
      return TRUE;
    }
  }
  return FALSE;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The byte copy behind status-code data: a move that tolerates overlap.
#include "StatusCodeReport.h"

namespace {

// Word access through a may_alias, byte-aligned type is defined for any address and any object
// type, so the word copy needs no alignment precondition.
typedef UINT32 __attribute__((may_alias, aligned(1))) UNALIGNED_UINT32;

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): destination first is the copy's contract
extern "C" VOID *CopyMemory(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  const UINTN Distance = (UINTN)To - (UINTN)From;
  if (Distance == 0) {
    return Destination;
  }
  UINTN Index = 0;
  if (Distance < Length) {
    // Source below and overlapping (its last byte at or above the destination): copy down.
    while (Length-- > 0) {
      To[Length] = From[Length];
    }
    return Destination;
  }
  for (; Length - Index >= sizeof(UINT32); Index += sizeof(UINT32)) {
    *reinterpret_cast<UNALIGNED_UINT32 *>(To + Index) = *reinterpret_cast<const UNALIGNED_UINT32 *>(From + Index);
  }
  for (; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return Destination;
}

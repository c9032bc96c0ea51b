// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading little-endian fields and GUIDs out of flash bytes, at any alignment. Header-only.
#ifndef PLATFORM_PEIDISPATCHER_FLASHBYTES_H_
#define PLATFORM_PEIDISPATCHER_FLASHBYTES_H_

#include "PiBaseTypes.h"

// Builds integers and GUIDs from single bytes, lowest byte first, so neither alignment nor the
// host's byte order matters. The wider reads are put together from the narrower ones, and
// ReadFlashGuid uses them for its three integer fields. No length is passed in, so callers must
// first check that the bytes exist.
inline UINT16 ReadFlash16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

inline UINT32 ReadFlash24(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16);
}

inline UINT32 ReadFlash32(const UINT8 *Bytes) { return ReadFlash24(Bytes) | ((UINT32)Bytes[3] << 24); }

inline UINT64 ReadFlash64(const UINT8 *Bytes) {
  return (UINT64)ReadFlash32(Bytes) | ((UINT64)ReadFlash32(Bytes + 4) << 32);
}

inline EFI_GUID ReadFlashGuid(const UINT8 *Bytes) {
  EFI_GUID Guid;
  Guid.Data1 = ReadFlash32(Bytes);
  Guid.Data2 = ReadFlash16(Bytes + 4);
  Guid.Data3 = ReadFlash16(Bytes + 6);
  for (UINTN Index = 0; Index < sizeof(Guid.Data4); ++Index) {
    Guid.Data4[Index] = Bytes[8 + Index];
  }
  return Guid;
}

// Compares field by field, the three integers first, and stops at the first difference.
inline BOOLEAN GuidEquals(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(A.Data4); ++Index) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

#endif  // PLATFORM_PEIDISPATCHER_FLASHBYTES_H_

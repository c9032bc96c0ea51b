/*
 * Decides whether a PE32 image can run at the address where it lies and works out its entry point.
 * LocatePeim follows the headers inward: the DOS header gives the PE offset, and the optional
 * header starts 24 bytes beyond that. The first mismatch goes to Refuse, which prints it and
 * supplies the FALSE to return. Image is filled in only after the last check.
 */
#include "PeimImage.h"

#include "Console.h"
#include "Q35Layout.h"

namespace {

// Joins single bytes, lowest first, so the address needs no alignment.
UINT32 Read32(UINT32 Address) {
  const volatile UINT8 *Bytes = reinterpret_cast<const volatile UINT8 *>(Address);
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

// Reads four bytes, so the two after the field must be readable too.
UINT16 Read16(UINT32 Address) { return (UINT16)(Read32(Address) & 0xFFFFu); }

BOOLEAN Refuse(UINT32 Address, const CHAR8 *What, UINT32 Found, UINT32 Expected) {
  ConsoleWrite("[pei] refusing the PEIM at ");
  ConsoleHex(Address, 8);
  ConsoleWrite(": ");
  ConsoleWrite(What);
  ConsoleWrite(" is ");
  ConsoleHex(Found, 8);
  ConsoleWrite(", expected ");
  ConsoleHex(Expected, 8);
  ConsoleWrite("\n");
  return FALSE;
}

}  // namespace

BOOLEAN LocatePeim(UINT32 Address, PEIM_IMAGE *Image) {
  if (Read16(Address) != 0x5A4D) {
    return Refuse(Address, "the DOS signature", Read16(Address), 0x5A4D);
  }
  const UINT32 PeOffset = Read32(Address + 0x3C);
  // Leaves 0x100 bytes for the PE headers; the furthest read below ends 0x60 bytes past Pe.
  if (PeOffset > Q35_PEIM_MAX_SIZE - 0x100) {
    return Refuse(Address, "the PE header offset", PeOffset, 0x40);
  }
  const UINT32 Pe = Address + PeOffset;
  if (Read32(Pe) != 0x00004550) {
    return Refuse(Address, "the PE signature", Read32(Pe), 0x00004550);
  }
  if (Read16(Pe + 4) != 0x014C) {
    return Refuse(Address, "the machine", Read16(Pe + 4), 0x014C);
  }
  const UINT32 Optional = Pe + 24;
  if (Read16(Optional) != 0x010B) {
    return Refuse(Address, "the optional-header magic", Read16(Optional), 0x010B);
  }
  if (Read16(Optional + 68) != 11) {
    return Refuse(Address, "the subsystem", Read16(Optional + 68), 11);
  }
  // Execute in place: it must have been linked for the address it lies at.
  if (Read32(Optional + 28) != Address) {
    return Refuse(Address, "the image base", Read32(Optional + 28), Address);
  }
  const UINT32 Size = Read32(Optional + 56);
  const UINT32 Entry = Read32(Optional + 16);
  // An entry offset equal to Size already lies past the image.
  if (Size > Q35_PEIM_MAX_SIZE || Entry >= Size) {
    return Refuse(Address, "the entry point offset", Entry, Size);
  }
  Image->Base = Address;
  Image->Size = Size;
  Image->EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT2>(Address + Entry);
  return TRUE;
}

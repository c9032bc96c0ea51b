// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FirmwareVolume.h"

#include "FlashBytes.h"
#include "FirmwareFile.h"
#include "PiFirmwareVolume.h"

namespace {

// Decides whether a flash region begins with a sound volume header and, if so, describes the
// volume for the file walk. OpenFirmwareVolume orders its checks so that each read lies within
// bytes already bounded: the region's size first, then the header's length, the checksum over it
// and the volume's length. CheckBlockMap and LocateFirstFile depend on those bounds and must run
// after them. The first failed check ends the work with its values in the finding. FIRMWARE_VOLUME
// is filled before the first file is located, so it may be used only when the result is TRUE.
#define FIELD(Name) __builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Name)

// The header's 16-bit words sum to zero; returns the checksum field that would make them so.
UINT16 ExpectedHeaderChecksum(const UINT8 *Header, UINT32 HeaderLength) {
  UINT16 Sum = 0;
  // Reads two bytes at a time, so the length must be even, as OpenFirmwareVolume has checked by
  // then.
  for (UINT32 Offset = 0; Offset < HeaderLength; Offset += 2) {
    Sum = (UINT16)(Sum + ReadFlash16(Header + Offset));
  }
  return (UINT16)(ReadFlash16(Header + FIELD(Checksum)) - Sum);
}

// The block map ends with an entry of zeros inside the header and must describe the whole volume.
// FvLength lies below 4 GiB and Covered never passes it, so adding one entry's 64-bit product cannot
// wrap: a map whose sum would wrap round to the volume length is refused at the entry that passes it.
BOOLEAN CheckBlockMap(const UINT8 *Header, UINT32 HeaderLength, UINT64 FvLength, DISPATCH_FINDING *Finding) {
  UINT64 Covered = 0;
  // Counted from 1, as the message names the entry.
  UINT32 Entry = 1;
  for (UINT32 Offset = FIELD(BlockMap); Offset + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= HeaderLength;
       Offset += sizeof(EFI_FV_BLOCK_MAP_ENTRY), ++Entry) {
    const UINT32 NumBlocks = ReadFlash32(Header + Offset);
    const UINT32 Length = ReadFlash32(Header + Offset + 4);
    // Both fields must be zero to end the map; an entry with only one zero adds nothing and the
    // walk goes on.
    if (NumBlocks == 0 && Length == 0) {
      return Covered == FvLength ? TRUE : SetFinding(Finding, FINDING_VOLUME_BLOCK_MAP, Covered, FvLength);
    }
    // Widened before multiplying: 0x10000 blocks of 0x10000 bytes make 4 GiB, which 32 bits would
    // turn into 0.
    Covered += (UINT64)NumBlocks * Length;
    if (Covered > FvLength) {
      return SetFinding(Finding, FINDING_VOLUME_BLOCK_MAP_PAST, Covered, FvLength, Entry);
    }
  }
  return SetFinding(Finding, FINDING_VOLUME_BLOCK_MAP_END, 0, HeaderLength);
}

// Files begin after the extended header when there is one, otherwise after the header.
BOOLEAN LocateFirstFile(const UINT8 *Header, UINT32 HeaderLength, UINT32 FvLength, UINT32 *FirstFile,
                        DISPATCH_FINDING *Finding) {
  const UINT32 ExtOffset = ReadFlash16(Header + FIELD(ExtHeaderOffset));
  if (ExtOffset == 0) {
    *FirstFile = FileAlignedOffset(HeaderLength, FvLength);
    return TRUE;
  }
  // The first test keeps the subtraction in the second from wrapping, and together they make the
  // size field readable.
  if (ExtOffset > FvLength || FvLength - ExtOffset < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
    return SetFinding(Finding, FINDING_VOLUME_EXT_HEADER, ExtOffset, FvLength);
  }
  const UINT32 ExtSize =
      ReadFlash32(Header + ExtOffset + __builtin_offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
  if (ExtSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || ExtSize > FvLength - ExtOffset) {
    return SetFinding(Finding, FINDING_VOLUME_EXT_HEADER, ExtOffset, FvLength);
  }
  *FirstFile = FileAlignedOffset((UINT64)ExtOffset + ExtSize, FvLength);
  return TRUE;
}

}  // namespace

BOOLEAN OpenFirmwareVolume(const FLASH_REGION *Flash, FIRMWARE_VOLUME *Volume, DISPATCH_FINDING *Finding) {
  Finding->Subject = DISPATCH_SUBJECT_VOLUME;
  Finding->Address = Flash->Address;
  const UINT8 *Header = Flash->Bytes;
  if (Flash->Length < FV_MIN_HEADER_LENGTH) {
    return SetFinding(Finding, FINDING_VOLUME_TOO_SMALL, Flash->Length, FV_MIN_HEADER_LENGTH);
  }
  const UINT32 Signature = ReadFlash32(Header + FIELD(Signature));
  if (Signature != EFI_FVH_SIGNATURE) {
    return SetFinding(Finding, FINDING_VOLUME_SIGNATURE, Signature, EFI_FVH_SIGNATURE);
  }
  const UINT32 HeaderLength = ReadFlash16(Header + FIELD(HeaderLength));
  // The limit is the flash region because the volume's own length has not been read yet.
  if (HeaderLength < FV_MIN_HEADER_LENGTH || HeaderLength % 2 != 0 || HeaderLength > Flash->Length) {
    return SetFinding(Finding, FINDING_VOLUME_HEADER_LENGTH, HeaderLength, Flash->Length, FV_MIN_HEADER_LENGTH);
  }
  const UINT16 Checksum = ReadFlash16(Header + FIELD(Checksum));
  const UINT16 Expected = ExpectedHeaderChecksum(Header, HeaderLength);
  if (Checksum != Expected) {
    return SetFinding(Finding, FINDING_VOLUME_CHECKSUM, Checksum, Expected);
  }
  const UINT8 Revision = Header[FIELD(Revision)];
  if (Revision != EFI_FVH_REVISION) {
    return SetFinding(Finding, FINDING_VOLUME_REVISION, Revision, EFI_FVH_REVISION);
  }
  const EFI_GUID FileSystem = ReadFlashGuid(Header + FIELD(FileSystemGuid));
  const EFI_GUID Ffs2 = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  if (!GuidEquals(FileSystem, Ffs2)) {
    // The wording shows this fault's value as a GUID, so Found and Expected stay 0.
    Finding->Guid = FileSystem;
    return SetFinding(Finding, FINDING_VOLUME_FILE_SYSTEM, 0, 0);
  }
  const UINT64 FvLength = ReadFlash64(Header + FIELD(FvLength));
  // Compared in 64 bits, which makes the later cast to UINT32 lossless.
  if (FvLength > Flash->Length) {
    return SetFinding(Finding, FINDING_VOLUME_LENGTH, FvLength, Flash->Length);
  }
  if (FvLength < HeaderLength) {
    return SetFinding(Finding, FINDING_VOLUME_SHORTER_THAN_HEADER, FvLength, HeaderLength);
  }
  if (!CheckBlockMap(Header, HeaderLength, FvLength, Finding)) {
    return FALSE;
  }
  Volume->Bytes = Header;
  Volume->Address = Flash->Address;
  Volume->Length = (UINT32)FvLength;
  // The file walk uses this byte both to recognise free space and to decide whether a file's state
  // bits are inverted.
  Volume->ErasedByte = (ReadFlash32(Header + FIELD(Attributes)) & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  return LocateFirstFile(Header, HeaderLength, Volume->Length, &Volume->FirstFileOffset, Finding);
}

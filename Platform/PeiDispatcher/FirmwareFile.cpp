// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FirmwareFile.h"

#include "FlashBytes.h"
#include "PiFirmwareFile.h"

namespace {

// Steps through a volume's files by an offset that the caller keeps, and checks each header before
// that offset moves on. NextFirmwareFile turns a header into an FFS_FILE; CheckFileState and
// CheckFileData then judge that record and rely on the bounds the walk has proved. The walk also
// puts the file's address and name into the finding, so a later check given the same finding only
// adds the fault's values.
#define FIELD(Name) __builtin_offsetof(EFI_FFS_FILE_HEADER, Name)
constexpr UINT32 kHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
// IntegrityCheck is two bytes: the header's checksum, then the data's.
constexpr UINT32 kDataChecksumField = FIELD(IntegrityCheck) + 1;

BOOLEAN AllErased(const UINT8 *Bytes, UINT32 Length, UINT8 ErasedByte) {
  for (UINT32 Index = 0; Index < Length; ++Index) {
    if (Bytes[Index] != ErasedByte) {
      return FALSE;
    }
  }
  return TRUE;
}

// The sum is kept modulo 256: 0xF0 plus 0x20 gives 0x10.
UINT8 ByteSum(const UINT8 *Bytes, UINT32 Length) {
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < Length; ++Index) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  return Sum;
}

// The header sums to zero with the state and the data checksum taken as zero.
UINT8 ExpectedHeaderChecksum(const UINT8 *Header) {
  const UINT8 Sum = (UINT8)(ByteSum(Header, kHeaderSize) - Header[kDataChecksumField] - Header[FIELD(State)]);
  // Sum still includes the stored checksum, so taking it away gives the value that brings the
  // total to zero. With 0x30 stored and a sum of 0x05, 0x2B is expected.
  return (UINT8)(Header[FIELD(IntegrityCheck)] - Sum);
}

// For 0x07 this gives 0x04; for 0 the bit is shifted out and the result is 0.
UINT8 HighestBit(UINT8 Value) {
  UINT8 Bit = 0x80;
  while (Bit != 0 && (Value & Bit) == 0) {
    Bit = (UINT8)(Bit >> 1);
  }
  return Bit;
}

}  // namespace

// Works in 64 bits so that rounding up cannot wrap. A result cut to FvLength makes the next walk
// step report the end.
UINT32 FileAlignedOffset(UINT64 Offset, UINT32 FvLength) {
  const UINT64 Aligned = (Offset + FFS_FILE_ALIGNMENT - 1) & ~(UINT64)(FFS_FILE_ALIGNMENT - 1);
  return Aligned < FvLength ? (UINT32)Aligned : FvLength;
}

FILE_WALK NextFirmwareFile(const FIRMWARE_VOLUME *Volume, UINT32 *Cursor, FFS_FILE *File,
                           DISPATCH_FINDING *Finding) {
  const UINT32 Offset = *Cursor;
  if (Offset >= Volume->Length) {
    return FILE_WALK_END;
  }
  const UINT8 *Header = Volume->Bytes + Offset;
  const UINT32 Left = Volume->Length - Offset;
  // Tested before the header's length, so a short erased tail ends the walk normally instead of
  // counting as a truncated file.
  if (AllErased(Header, Left < kHeaderSize ? Left : kHeaderSize, Volume->ErasedByte)) {
    return FILE_WALK_END;  // free space
  }
  if (Left < kHeaderSize) {
    Finding->Subject = DISPATCH_SUBJECT_VOLUME;  // there is no file to name
    Finding->Address = Volume->Address;
    SetFinding(Finding, FINDING_FILE_TRUNCATED, Offset, Volume->Length);
    return FILE_WALK_FAULT;
  }
  Finding->Subject = DISPATCH_SUBJECT_FILE;
  Finding->Address = Volume->Address + Offset;
  File->Offset = Offset;
  File->Name = ReadFlashGuid(Header + FIELD(Name));
  File->Type = Header[FIELD(Type)];
  File->Attributes = Header[FIELD(Attributes)];
  File->Size = ReadFlash24(Header + FIELD(Size));
  // With erase polarity 1, bits are set by clearing them: a stored 0xF8 becomes 0x07, whose
  // highest bit means data-valid.
  File->State = Volume->ErasedByte != 0 ? (UINT8)~Header[FIELD(State)] : Header[FIELD(State)];
  Finding->Guid = File->Name;
  const UINT8 Expected = ExpectedHeaderChecksum(Header);
  if (Header[FIELD(IntegrityCheck)] != Expected) {
    SetFinding(Finding, FINDING_FILE_HEADER_CHECKSUM, Header[FIELD(IntegrityCheck)], Expected);
    return FILE_WALK_FAULT;
  }
  // The lower bound keeps the cursor moving forward and CheckFileData's subtraction from wrapping.
  if (File->Size < kHeaderSize || File->Size > Left) {
    SetFinding(Finding, FINDING_FILE_SIZE, File->Size, Left, kHeaderSize);
    return FILE_WALK_FAULT;
  }
  *Cursor = FileAlignedOffset((UINT64)Offset + File->Size, Volume->Length);
  return FILE_WALK_FOUND;
}

UINT8 FileState(const FFS_FILE *File) { return HighestBit(File->State); }

// A file marked for update keeps its data until the update is written; only then is it deleted.
BOOLEAN FileStateUsable(UINT8 State) { return State == EFI_FILE_DATA_VALID || State == EFI_FILE_MARKED_FOR_UPDATE; }

BOOLEAN CheckFileState(const FFS_FILE *File, DISPATCH_FINDING *Finding) {
  return FileStateUsable(FileState(File)) ? TRUE
                                          : SetFinding(Finding, FINDING_FILE_STATE, File->State, EFI_FILE_DATA_VALID);
}

BOOLEAN CheckFileData(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, DISPATCH_FINDING *Finding) {
  const UINT8 *Header = Volume->Bytes + File->Offset;
  const UINT8 Stored = Header[kDataChecksumField];
  if ((File->Attributes & FFS_ATTRIB_CHECKSUM) == 0) {
    return Stored == FFS_FIXED_CHECKSUM ? TRUE
                                        : SetFinding(Finding, FINDING_FILE_FIXED_CHECKSUM, Stored, FFS_FIXED_CHECKSUM);
  }
  // The data and its checksum sum to zero.
  const UINT8 Expected = (UINT8)(0u - ByteSum(Header + kHeaderSize, File->Size - kHeaderSize));
  return Stored == Expected ? TRUE : SetFinding(Finding, FINDING_FILE_DATA_CHECKSUM, Stored, Expected);
}

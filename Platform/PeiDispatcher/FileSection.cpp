// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FileSection.h"

#include "FlashBytes.h"
#include "PiFirmwareFile.h"

namespace {

// Walks the sections of one file in order, starting right after the file header. FindFileSection
// checks that a section fits the file before TypeIsOneOf looks at its type, so a section it
// returns lies wholly inside the file. File->Size must cover at least the file header, as
// NextFirmwareFile ensures.
constexpr UINT32 kSectionHeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);

BOOLEAN TypeIsOneOf(UINT8 Type, const UINT8 *Types, UINTN TypeCount) {
  for (UINTN Index = 0; Index < TypeCount; ++Index) {
    if (Types[Index] == Type) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

SECTION_SEARCH FindFileSection(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, const UINT8 *Types,
                               UINTN TypeCount, FILE_SECTION *Section, DISPATCH_FINDING *Finding) {
  const UINT8 *FileBytes = Volume->Bytes + File->Offset;
  // Sections lie on 4-byte boundaries from the file's start; fewer bytes than a header end the file.
  for (UINT32 Cursor = sizeof(EFI_FFS_FILE_HEADER); File->Size - Cursor >= kSectionHeaderSize;) {
    const UINT32 Size = ReadFlash24(FileBytes + Cursor);
    const UINT8 Type = FileBytes[Cursor + __builtin_offsetof(EFI_COMMON_SECTION_HEADER, Type)];
    // The lower bound also keeps a zero size from holding the cursor in place forever.
    if (Size < kSectionHeaderSize || Size > File->Size - Cursor) {
      SetFinding(Finding, FINDING_SECTION_SIZE, Cursor, File->Size, Size);
      return SECTION_FAULT;
    }
    if (TypeIsOneOf(Type, Types, TypeCount)) {
      Section->Offset = File->Offset + Cursor + kSectionHeaderSize;
      Section->Length = Size - kSectionHeaderSize;
      Section->Type = Type;
      return SECTION_FOUND;
    }
    // A 21-byte section at offset 24 ends at 45, so the next starts at 48.
    const UINT32 Next = (Cursor + Size + FFS_SECTION_ALIGNMENT - 1) & ~(FFS_SECTION_ALIGNMENT - 1);
    // Padding may pass the file's end; stopping here keeps the loop's unsigned subtraction from
    // wrapping.
    if (Next >= File->Size) {
      break;
    }
    Cursor = Next;
  }
  return SECTION_ABSENT;
}

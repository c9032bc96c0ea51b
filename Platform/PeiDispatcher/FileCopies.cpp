// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FileCopies.h"

#include "FlashBytes.h"
#include "PiFirmwareFile.h"

namespace {

// The first file before the offset Limit that bears File's name in the given state.
BOOLEAN FindCopy(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, UINT8 State, UINT32 Limit, UINT32 *Offset) {
  UINT32 Cursor = Volume->FirstFileOffset;
  FFS_FILE Other;
  DISPATCH_FINDING Unused = {};
  while (Cursor < Limit && NextFirmwareFile(Volume, &Cursor, &Other, &Unused) == FILE_WALK_FOUND) {
    if (Other.Offset != File->Offset && Other.Type != EFI_FV_FILETYPE_FFS_PAD && FileState(&Other) == State &&
        GuidEquals(Other.Name, File->Name)) {
      *Offset = Other.Offset;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

FILE_COPY ClassifyFileCopy(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, UINT32 *Other) {
  const UINT8 State = FileState(File);
  // The update may lie before or after the copy it replaces.
  if (State == EFI_FILE_MARKED_FOR_UPDATE && FindCopy(Volume, File, EFI_FILE_DATA_VALID, Volume->Length, Other)) {
    return FILE_COPY_SUPERSEDED;
  }
  // A data-valid file is not a copy of a marked one (that one is superseded); a marked file, having no
  // data-valid copy, is a second copy only of an earlier marked one.
  return FindCopy(Volume, File, State, File->Offset, Other) ? FILE_COPY_SECOND : FILE_COPY_FIRST;
}

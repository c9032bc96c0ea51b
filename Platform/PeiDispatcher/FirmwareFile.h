// SPDX-License-Identifier: BSD-2-Clause-Patent
// Walks the files of an opened volume: each header's checksum and size, then a file's state and
// data checksum, as a PEI Foundation checks them before it uses a file.
#ifndef PLATFORM_PEIDISPATCHER_FIRMWAREFILE_H_
#define PLATFORM_PEIDISPATCHER_FIRMWAREFILE_H_

#include "DispatchFinding.h"
#include "FirmwareVolume.h"

typedef struct {
  UINT32 Offset;  // of the header, in the volume
  UINT32 Size;    // header included
  EFI_GUID Name;
  UINT8 Type;
  UINT8 Attributes;
  UINT8 State;  // as it would read with an erase polarity of 0
} FFS_FILE;

typedef enum {
  FILE_WALK_FOUND,
  FILE_WALK_END,    // free space, or the volume's end
  FILE_WALK_FAULT,  // the walk cannot go on: the header's size is not to be trusted
} FILE_WALK;

// Reads the file at *Cursor and moves *Cursor to where the next one would start. On a fault
// *Finding (subject: the file) says why.
FILE_WALK NextFirmwareFile(const FIRMWARE_VOLUME *Volume, UINT32 *Cursor, FFS_FILE *File,
                           DISPATCH_FINDING *Finding);
// The file's state as PI reads it: the highest set bit of its state (erase polarity taken out), or 0.
UINT8 FileState(const FFS_FILE *File);
// Data-valid, or marked for update: a state whose data a PEI Foundation uses.
BOOLEAN FileStateUsable(UINT8 State);
// The file's state is usable.
BOOLEAN CheckFileState(const FFS_FILE *File, DISPATCH_FINDING *Finding);
// The data checksum, or the fixed value where the file has none.
BOOLEAN CheckFileData(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, DISPATCH_FINDING *Finding);

// Offset rounded up to the file alignment, and no further than the volume's end.
UINT32 FileAlignedOffset(UINT64 Offset, UINT32 FvLength);

#endif  // PLATFORM_PEIDISPATCHER_FIRMWAREFILE_H_

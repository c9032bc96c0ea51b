// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where a file stands among the other files of its name. A name is used once in a volume, but an
// update cut short leaves two: the old copy marked for update and the new one, already data-valid.
#ifndef PLATFORM_PEIDISPATCHER_FILECOPIES_H_
#define PLATFORM_PEIDISPATCHER_FILECOPIES_H_

#include "FirmwareFile.h"

typedef enum {
  FILE_COPY_FIRST,       // no other copy goes before it: this one is used
  FILE_COPY_SUPERSEDED,  // marked for update, and a data-valid copy holds the update
  FILE_COPY_SECOND,      // a copy of the same state lies before it
} FILE_COPY;

// For a file of usable state, not a pad file (pad files need no name of their own). *Other: the volume
// offset of the copy used instead, when there is one. Deleted files and files of other states are no
// copies; the walk stops looking at a header it cannot trust.
FILE_COPY ClassifyFileCopy(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, UINT32 *Other);

#endif  // PLATFORM_PEIDISPATCHER_FILECOPIES_H_

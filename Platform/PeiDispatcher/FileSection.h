// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds a section of a firmware file by type, checking the size of each section on the way.
#ifndef PLATFORM_PEIDISPATCHER_FILESECTION_H_
#define PLATFORM_PEIDISPATCHER_FILESECTION_H_

#include "DispatchFinding.h"
#include "FirmwareFile.h"

typedef struct {
  UINT32 Offset;  // of the section's data (after its header), in the volume
  UINT32 Length;  // of its data
  UINT8 Type;
} FILE_SECTION;

typedef enum {
  SECTION_FOUND,
  SECTION_ABSENT,
  SECTION_FAULT,  // a section before the one sought does not fit the file
} SECTION_SEARCH;

// The first section whose type is one of Types[0..TypeCount). On a fault only the fault's values
// of *Finding are set; the caller names the subject.
SECTION_SEARCH FindFileSection(const FIRMWARE_VOLUME *Volume, const FFS_FILE *File, const UINT8 *Types,
                               UINTN TypeCount, FILE_SECTION *Section, DISPATCH_FINDING *Finding);

#endif  // PLATFORM_PEIDISPATCHER_FILESECTION_H_

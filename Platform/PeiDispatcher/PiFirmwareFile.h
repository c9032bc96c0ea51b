// SPDX-License-Identifier: BSD-2-Clause-Patent
// PI firmware file (FFS) header and section headers: types, attributes, states, as stored in a volume.
#ifndef PLATFORM_PEIDISPATCHER_PIFIRMWAREFILE_H_
#define PLATFORM_PEIDISPATCHER_PIFIRMWAREFILE_H_

#include "PiBaseTypes.h"

#define EFI_FV_FILETYPE_PEIM 0x06u
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08u
#define EFI_FV_FILETYPE_FFS_PAD 0xF0u

#define FFS_ATTRIB_LARGE_FILE 0x01u
#define FFS_ATTRIB_CHECKSUM 0x40u
// What the data checksum holds when FFS_ATTRIB_CHECKSUM is clear.
#define FFS_FIXED_CHECKSUM 0xAAu

// State bits as written with an erase polarity of 0, set one after another over a file's life; the
// highest set bit is the file's state. Bits 0x40 and 0x80 name no state.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01u
#define EFI_FILE_HEADER_VALID 0x02u
#define EFI_FILE_DATA_VALID 0x04u
#define EFI_FILE_MARKED_FOR_UPDATE 0x08u
#define EFI_FILE_DELETED 0x10u
#define EFI_FILE_HEADER_INVALID 0x20u

typedef struct {
  EFI_GUID Name;
  struct {
    UINT8 Header;
    UINT8 File;
  } IntegrityCheck;
  UINT8 Type;
  UINT8 Attributes;
  UINT8 Size[3];  // the whole file, header included, little-endian
  UINT8 State;
} EFI_FFS_FILE_HEADER;

static_assert(__builtin_offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16, "PI layout");
static_assert(__builtin_offsetof(EFI_FFS_FILE_HEADER, Type) == 18, "PI layout");
static_assert(__builtin_offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19, "PI layout");
static_assert(__builtin_offsetof(EFI_FFS_FILE_HEADER, Size) == 20, "PI layout");
static_assert(__builtin_offsetof(EFI_FFS_FILE_HEADER, State) == 23, "PI layout");
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "PI layout");

// Files start on 8-byte boundaries of the volume, sections on 4-byte boundaries of their file.
#define FFS_FILE_ALIGNMENT 8u
#define FFS_SECTION_ALIGNMENT 4u

#define EFI_SECTION_PE32 0x10u
#define EFI_SECTION_TE 0x12u
#define EFI_SECTION_PEI_DEPEX 0x1Bu

typedef struct {
  UINT8 Size[3];  // the whole section, header included, little-endian
  UINT8 Type;
} EFI_COMMON_SECTION_HEADER;

static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "PI layout");

#endif  // PLATFORM_PEIDISPATCHER_PIFIRMWAREFILE_H_

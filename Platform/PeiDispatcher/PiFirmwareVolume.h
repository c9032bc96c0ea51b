// SPDX-License-Identifier: BSD-2-Clause-Patent
// PI firmware volume header, block map and extended header, as a volume in flash holds them.
#ifndef PLATFORM_PEIDISPATCHER_PIFIRMWAREVOLUME_H_
#define PLATFORM_PEIDISPATCHER_PIFIRMWAREVOLUME_H_

#include "PiBaseTypes.h"

#define EFI_FVH_SIGNATURE 0x4856465Fu  // "_FVH"
#define EFI_FVH_REVISION 0x02u
#define EFI_FVB2_ERASE_POLARITY 0x00000800u

// The file system of every volume the stand-in walks: FFS version 2.
#define EFI_FIRMWARE_FILE_SYSTEM2_GUID \
  {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}}

typedef struct {
  UINT32 NumBlocks;
  UINT32 Length;
} EFI_FV_BLOCK_MAP_ENTRY;

typedef struct {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength;
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];  // runs on until an entry of zeros
} EFI_FIRMWARE_VOLUME_HEADER;

typedef struct {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
} EFI_FIRMWARE_VOLUME_EXT_HEADER;

static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "PI layout");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64, "PI layout");
static_assert(__builtin_offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize) == 16, "PI layout");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "PI layout");

// The smallest header: the fixed part, one block-map entry and the terminating entry of zeros.
#define FV_MIN_HEADER_LENGTH (sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY))

#endif  // PLATFORM_PEIDISPATCHER_PIFIRMWAREVOLUME_H_

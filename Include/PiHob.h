// SPDX-License-Identifier: BSD-2-Clause-Patent
// PI hand-off blocks (HOBs): the generic header and the kinds that describe memory, in PI layout.
// A HOB list is a run of 8-byte-aligned HOBs ended by one of type EFI_HOB_TYPE_END_OF_HOB_LIST.
#ifndef INCLUDE_PI_HOB_H_
#define INCLUDE_PI_HOB_H_

#include "PiBaseTypes.h"

typedef UINT64 EFI_PHYSICAL_ADDRESS;

#define EFI_HOB_TYPE_HANDOFF 0x0001u
#define EFI_HOB_TYPE_MEMORY_ALLOCATION 0x0002u
#define EFI_HOB_TYPE_RESOURCE_DESCRIPTOR 0x0003u
#define EFI_HOB_TYPE_GUID_EXTENSION 0x0004u
#define EFI_HOB_TYPE_FV 0x0005u
#define EFI_HOB_TYPE_CPU 0x0006u
#define EFI_HOB_TYPE_MEMORY_POOL 0x0007u
#define EFI_HOB_TYPE_FV2 0x0009u
#define EFI_HOB_TYPE_UEFI_CAPSULE 0x000Bu
#define EFI_HOB_TYPE_FV3 0x000Cu
#define EFI_HOB_TYPE_UNUSED 0xFFFEu
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFFu

typedef struct {
  UINT16 HobType;
  UINT16 HobLength;  // of the whole HOB, header included
  UINT32 Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS MemoryBaseAddress;
  UINT64 MemoryLength;
  UINT32 MemoryType;  // an EFI_MEMORY_TYPE
  UINT8 Reserved[4];
} EFI_HOB_MEMORY_ALLOCATION_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
} EFI_HOB_MEMORY_ALLOCATION;

// FV2 and FV3 begin with the same two fields.
typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
} EFI_HOB_FIRMWARE_VOLUME;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Owner;
  UINT32 ResourceType;
  UINT32 ResourceAttribute;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  UINT64 ResourceLength;
} EFI_HOB_RESOURCE_DESCRIPTOR;

static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "PI layout");
static_assert(__builtin_offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryBaseAddress) == 24, "PI layout");
static_assert(__builtin_offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryLength) == 32, "PI layout");
static_assert(__builtin_offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryType) == 40, "PI layout");
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION) == 48, "PI layout");
static_assert(__builtin_offsetof(EFI_HOB_FIRMWARE_VOLUME, BaseAddress) == 8, "PI layout");
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME) == 24, "PI layout");
static_assert(__builtin_offsetof(EFI_HOB_RESOURCE_DESCRIPTOR, PhysicalStart) == 32, "PI layout");
static_assert(sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) == 48, "PI layout");

#endif  // INCLUDE_PI_HOB_H_

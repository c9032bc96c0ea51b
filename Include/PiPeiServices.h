// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PEI services table, boot modes and PPI notification types, in PI order and layout.
#ifndef INCLUDE_PI_PEI_SERVICES_H_
#define INCLUDE_PI_PEI_SERVICES_H_

#include "PiBaseTypes.h"
#include "PiStatusCode.h"

// Declares the calling interface between PEI code and the PEI Foundation as plain types, with no
// code of its own. A caller holds a pointer to the services table pointer, picks a function
// pointer out of the table and passes that same double pointer back as the first argument of
// nearly every service. Descriptors travel the other way: a notify descriptor pairs a GUID with a
// callback, which the Foundation calls when a matching PPI is installed. Since the table is built
// by other firmware, field order and width are the contract, and the static assertions stop the
// build when an edit shifts a checked offset.
typedef UINT32 EFI_BOOT_MODE;

// Boot modes are whole values, not flag bits: 0x11 and 0x12 share bit 4, so test a mode for
// equality, never with a mask.
#define BOOT_WITH_FULL_CONFIGURATION 0x00u
#define BOOT_WITH_MINIMAL_CONFIGURATION 0x01u
#define BOOT_ON_FLASH_UPDATE 0x12u
#define BOOT_ON_S3_RESUME 0x11u
#define BOOT_IN_RECOVERY_MODE 0x20u

typedef VOID *EFI_PEI_FILE_HANDLE;

#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK 0x00000020u
// Marks the last descriptor of a list. NotifyPpi gets no count, so a list without this bit would
// be read past its end.
#define EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST 0x80000000u

typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

static_assert(sizeof(EFI_TABLE_HEADER) == 24, "PI table header is 24 bytes");

// Stored little-endian, the low byte 0x50 ('P') comes first, so the text reads forwards in memory.
#define PEI_SERVICES_SIGNATURE 0x5652455320494550ull  // "PEI SERV"

// Declared ahead because the function types below take pointers to these structures, whose own
// fields use those function types.
struct EFI_PEI_SERVICES;
struct EFI_PEI_NOTIFY_DESCRIPTOR;

typedef EFI_STATUS(EFIAPI *EFI_PEIM_NOTIFY_ENTRY_POINT)(EFI_PEI_SERVICES **PeiServices,
                                                         EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                                         VOID *Ppi);

typedef EFI_STATUS(EFIAPI *EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                   const EFI_PEI_SERVICES **PeiServices);

// Flags is UINTN as in PI; on IA-32 that is the UINT32 of the module's descriptor.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  // Pointer-wide, so no padding arises: the fields lie at 0, 4 and 8 on IA-32, and at 0, 8 and 16
  // with 64-bit pointers.
  UINTN Flags;
  const EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};

static_assert(__builtin_offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Guid) == sizeof(UINTN), "PI layout");
static_assert(__builtin_offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Notify) == 2 * sizeof(UINTN), "PI layout");
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 3 * sizeof(UINTN), "PI layout");

typedef EFI_STATUS(EFIAPI *EFI_PEI_NOTIFY_PPI)(const EFI_PEI_SERVICES **PeiServices,
                                               const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_BOOT_MODE)(const EFI_PEI_SERVICES **PeiServices,
                                                  EFI_BOOT_MODE *BootMode);
// Data points to the 20-byte header; the payload follows it directly in memory, with its length in
// the header's Size.
typedef EFI_STATUS(EFIAPI *EFI_PEI_REPORT_STATUS_CODE)(const EFI_PEI_SERVICES **PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                       const EFI_GUID *CallerId,
                                                       const EFI_STATUS_CODE_DATA *Data);

// A PPI as installed: what it is and where its interface lies.
typedef struct {
  UINTN Flags;
  const EFI_GUID *Guid;
  VOID *Ppi;
} EFI_PEI_PPI_DESCRIPTOR;

static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 3 * sizeof(UINTN), "PI layout");

// Instance counts from zero among the PPIs that share Guid.
typedef EFI_STATUS(EFIAPI *EFI_PEI_LOCATE_PPI)(const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid,
                                               UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                               VOID **Ppi);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_HOB_LIST)(const EFI_PEI_SERVICES **PeiServices, VOID **HobList);

// A firmware volume the PEI core knows, and what it tells of one.
typedef VOID *EFI_PEI_FV_HANDLE;

typedef struct {
  UINT32 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  // The fields before it take 4 + 16 + 16 = 36 bytes. A 64-bit pointer would be aligned up to 40,
  // so the offsets are asserted for IA-32 alone.
  VOID *FvStart;
  UINT64 FvSize;
} EFI_FV_INFO;

#if defined(__i386__)
static_assert(__builtin_offsetof(EFI_FV_INFO, FvStart) == 36, "PI layout on IA-32");
static_assert(__builtin_offsetof(EFI_FV_INFO, FvSize) == 40, "PI layout on IA-32");
#endif

typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_NEXT_VOLUME2)(const EFI_PEI_SERVICES **PeiServices, UINTN Instance,
                                                          EFI_PEI_FV_HANDLE *VolumeHandle);
// Unlike the other typed services, this one takes no PeiServices argument; the volume handle comes
// first.
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_GET_VOLUME_INFO)(EFI_PEI_FV_HANDLE VolumeHandle, EFI_FV_INFO *VolumeInfo);

// The module calls three services and listeners four more; the others keep their PI positions under
// a generic type.
typedef EFI_STATUS(EFIAPI *EFI_PEI_UNUSED_SERVICE)(VOID);

// Entries are found by position alone, so inserting, removing or reordering one makes later calls
// jump to the wrong service. Give a generic entry its real function type before calling it, as the
// placeholder type passes no arguments.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_UNUSED_SERVICE InstallPpi;
  EFI_PEI_UNUSED_SERVICE ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_UNUSED_SERVICE SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_UNUSED_SERVICE CreateHob;
  EFI_PEI_FFS_FIND_NEXT_VOLUME2 FfsFindNextVolume;
  EFI_PEI_UNUSED_SERVICE FfsFindNextFile;
  EFI_PEI_UNUSED_SERVICE FfsFindSectionData;
  EFI_PEI_UNUSED_SERVICE InstallPeiMemory;
  EFI_PEI_UNUSED_SERVICE AllocatePages;
  EFI_PEI_UNUSED_SERVICE AllocatePool;
  EFI_PEI_UNUSED_SERVICE CopyMem;
  EFI_PEI_UNUSED_SERVICE SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  EFI_PEI_UNUSED_SERVICE ResetSystem;
  // This and PciCfg are interface pointers rather than functions, yet each fills one slot and
  // counts in the offsets below.
  VOID *CpuIo;
  VOID *PciCfg;
  EFI_PEI_UNUSED_SERVICE FfsFindFileByName;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo;
  EFI_PEI_FFS_GET_VOLUME_INFO FfsGetVolumeInfo;
  EFI_PEI_UNUSED_SERVICE RegisterForShadow;
  EFI_PEI_UNUSED_SERVICE FindSectionData3;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo2;
  EFI_PEI_UNUSED_SERVICE ResetSystem2;
  EFI_PEI_UNUSED_SERVICE FreePages;
};

// Each typed entry at its PI position: the module's three services are the 4th, 5th and 17th pointer
// after the header.
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, LocatePpi) == 24 + 2 * sizeof(VOID *), "PI order");
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, GetHobList) == 24 + 6 * sizeof(VOID *), "PI order");
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, FfsFindNextVolume) == 24 + 8 * sizeof(VOID *), "PI order");
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, FfsGetVolumeInfo) == 24 + 22 * sizeof(VOID *), "PI order");
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, NotifyPpi) == 24 + 3 * sizeof(VOID *), "PI order");
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, GetBootMode) == 24 + 4 * sizeof(VOID *), "PI order");
// With 4-byte pointers this is 24 + 16 * 4 = 88.
static_assert(__builtin_offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 24 + 16 * sizeof(VOID *),
              "PI order");
// Catches an entry added or dropped after FfsGetVolumeInfo, which the offset checks miss; two
// generic entries swapped would still pass.
static_assert(sizeof(EFI_PEI_SERVICES) == 24 + 28 * sizeof(VOID *), "PI services count");

#endif  // INCLUDE_PI_PEI_SERVICES_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The parts of the UEFI system table and boot services that this project's UEFI programs (the S3
// trigger, the nonce-restore SMM driver's entry) call, in UEFI layout. Entries nobody calls keep their
// places under a generic pointer type.
#ifndef PLATFORM_OVMF_UEFI_UEFISYSTEMTABLE_H_
#define PLATFORM_OVMF_UEFI_UEFISYSTEMTABLE_H_

#include "PiPeiServices.h"  // EFI_TABLE_HEADER: the same header heads every UEFI table

typedef VOID *EFI_HANDLE;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

typedef enum : UINT32 {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
} EFI_ALLOCATE_TYPE;

// UEFI memory types, in UEFI order; this project allocates ACPI NVS (the waking code) and reserved
// memory (the nonce page).
typedef enum : UINT32 {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
} EFI_MEMORY_TYPE;

static_assert(EfiACPIMemoryNVS == 10, "UEFI memory type numbering");

#define EFI_PAGE_SIZE 0x1000u

typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_PAGES)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                               UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_FREE_PAGES)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE)(const EFI_GUID *Guid, VOID *Table);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
typedef VOID *EFI_UNUSED_BOOT_SERVICE;

// The table goes on past LocateProtocol; nothing after it is used, so nothing after it is declared.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_UNUSED_BOOT_SERVICE RaiseTPL;
  EFI_UNUSED_BOOT_SERVICE RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_UNUSED_BOOT_SERVICE GetMemoryMap;
  EFI_UNUSED_BOOT_SERVICE AllocatePool;
  EFI_UNUSED_BOOT_SERVICE FreePool;
  EFI_UNUSED_BOOT_SERVICE CreateEvent;
  EFI_UNUSED_BOOT_SERVICE SetTimer;
  EFI_UNUSED_BOOT_SERVICE WaitForEvent;
  EFI_UNUSED_BOOT_SERVICE SignalEvent;
  EFI_UNUSED_BOOT_SERVICE CloseEvent;
  EFI_UNUSED_BOOT_SERVICE CheckEvent;
  EFI_UNUSED_BOOT_SERVICE InstallProtocolInterface;
  EFI_UNUSED_BOOT_SERVICE ReinstallProtocolInterface;
  EFI_UNUSED_BOOT_SERVICE UninstallProtocolInterface;
  EFI_UNUSED_BOOT_SERVICE HandleProtocol;
  EFI_UNUSED_BOOT_SERVICE Reserved;
  EFI_UNUSED_BOOT_SERVICE RegisterProtocolNotify;
  EFI_UNUSED_BOOT_SERVICE LocateHandle;
  EFI_UNUSED_BOOT_SERVICE LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE InstallConfigurationTable;
  EFI_UNUSED_BOOT_SERVICE LoadImage;
  EFI_UNUSED_BOOT_SERVICE StartImage;
  EFI_UNUSED_BOOT_SERVICE Exit;
  EFI_UNUSED_BOOT_SERVICE UnloadImage;
  EFI_UNUSED_BOOT_SERVICE ExitBootServices;
  EFI_UNUSED_BOOT_SERVICE GetNextMonotonicCount;
  EFI_UNUSED_BOOT_SERVICE Stall;
  EFI_UNUSED_BOOT_SERVICE SetWatchdogTimer;
  EFI_UNUSED_BOOT_SERVICE ConnectController;
  EFI_UNUSED_BOOT_SERVICE DisconnectController;
  EFI_UNUSED_BOOT_SERVICE OpenProtocol;
  EFI_UNUSED_BOOT_SERVICE CloseProtocol;
  EFI_UNUSED_BOOT_SERVICE OpenProtocolInformation;
  EFI_UNUSED_BOOT_SERVICE ProtocolsPerHandle;
  EFI_UNUSED_BOOT_SERVICE LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
} EFI_BOOT_SERVICES;

static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, AllocatePages) == 24 + 2 * sizeof(VOID *),
              "UEFI order");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, InstallConfigurationTable) == 24 + 21 * sizeof(VOID *),
              "UEFI order");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 24 + 37 * sizeof(VOID *),
              "UEFI order");

typedef struct {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
} EFI_CONFIGURATION_TABLE;

static_assert(__builtin_offsetof(EFI_CONFIGURATION_TABLE, VendorTable) == 16, "UEFI layout");

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID *ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID *StdErr;
  VOID *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
} EFI_SYSTEM_TABLE;

#if defined(__i386__)
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, InstallConfigurationTable) == 108, "UEFI layout on IA-32");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 172, "UEFI layout on IA-32");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 60, "UEFI layout on IA-32");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 68, "UEFI layout on IA-32");
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 20, "UEFI layout on IA-32");
#endif

// Configuration-table GUIDs of the ACPI root pointer: ACPI 2.0 and later, and ACPI 1.0.
#define EFI_ACPI_20_TABLE_GUID \
  { 0x8868E871, 0xE4F1, 0x11D3, { 0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81 } }
#define EFI_ACPI_10_TABLE_GUID \
  { 0xEB9D2D30, 0x2D88, 0x11D3, { 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }

#endif  // PLATFORM_OVMF_UEFI_UEFISYSTEMTABLE_H_

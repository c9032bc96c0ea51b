// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PI SMM interfaces the nonce-restore SMM driver uses, in PI layout: the SMM base protocol (how a
// driver finds the SMM system table), the SMM system table up to SmiHandlerUnRegister, the SMM access
// protocol's SMRAM map, and what an SMI handler returns. Entries nobody calls keep their places under a
// generic pointer type.
#ifndef PLATFORM_OVMF_UEFI_PISMM_H_
#define PLATFORM_OVMF_UEFI_PISMM_H_

#include "Ovmf/Uefi/UefiSystemTable.h"

// What an SMI handler tells the SMM core: whether its source is quiesced and whether other handlers
// should still run. PI status values live in the warning range (0x20000000 on IA-32) and in the OEM error
// range (0xA0000000).
#define EFI_WARN_INTERRUPT_SOURCE_PENDING ((EFI_STATUS)((EFI_MAX_BIT >> 2) | 0))
#define EFI_WARN_INTERRUPT_SOURCE_QUIESCED ((EFI_STATUS)((EFI_MAX_BIT >> 2) | 1))
#define EFI_BUFFER_TOO_SMALL EFI_ENCODE_ERROR(5)

#if defined(__i386__)
static_assert(EFI_WARN_INTERRUPT_SOURCE_PENDING == 0x20000000u, "PI status encoding");
static_assert(EFI_WARN_INTERRUPT_SOURCE_QUIESCED == 0x20000001u, "PI status encoding");
#endif

// The SMM base protocol: a DXE protocol whose functions work in and out of SMM.
#define EFI_SMM_BASE2_PROTOCOL_GUID \
  { 0xF4CCBFB7, 0xF6E0, 0x47FD, { 0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91 } }

// The SMM access protocol: opens, closes and locks SMRAM, and describes where it lies.
#define EFI_SMM_ACCESS2_PROTOCOL_GUID \
  { 0xC2702B74, 0x800C, 0x4131, { 0x87, 0x46, 0x8F, 0xB5, 0xB8, 0x9C, 0xE4, 0xAC } }

struct EFI_SMM_SYSTEM_TABLE2;
struct EFI_SMM_BASE2_PROTOCOL;
struct EFI_SMM_ACCESS2_PROTOCOL;

// One root or typed SMI handler. A root handler (registered without a type) is called on every SMI.
typedef EFI_STATUS(EFIAPI *EFI_SMM_HANDLER_ENTRY_POINT2)(EFI_HANDLE DispatchHandle, const VOID *Context,
                                                         VOID *CommBuffer, UINTN *CommBufferSize);
typedef EFI_STATUS(EFIAPI *EFI_SMM_INTERRUPT_REGISTER)(EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                                                       const EFI_GUID *HandlerType, EFI_HANDLE *DispatchHandle);
typedef VOID *EFI_SMM_UNUSED_SERVICE;

typedef struct EFI_SMM_SYSTEM_TABLE2 {
  EFI_TABLE_HEADER Hdr;  // "SMST"
  CHAR16 *SmmFirmwareVendor;
  UINT32 SmmFirmwareRevision;
  EFI_SMM_UNUSED_SERVICE SmmInstallConfigurationTable;
  EFI_SMM_UNUSED_SERVICE SmmIo[4];  // the SMM CPU I/O protocol: memory read and write, I/O read and write
  EFI_SMM_UNUSED_SERVICE SmmAllocatePool;
  EFI_SMM_UNUSED_SERVICE SmmFreePool;
  EFI_SMM_UNUSED_SERVICE SmmAllocatePages;
  EFI_SMM_UNUSED_SERVICE SmmFreePages;
  EFI_SMM_UNUSED_SERVICE SmmStartupThisAp;
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN *CpuSaveStateSize;
  VOID **CpuSaveState;
  UINTN NumberOfTableEntries;
  VOID *SmmConfigurationTable;
  EFI_SMM_UNUSED_SERVICE SmmInstallProtocolInterface;
  EFI_SMM_UNUSED_SERVICE SmmUninstallProtocolInterface;
  EFI_SMM_UNUSED_SERVICE SmmHandleProtocol;
  EFI_SMM_UNUSED_SERVICE SmmRegisterProtocolNotify;
  EFI_SMM_UNUSED_SERVICE SmmLocateHandle;
  EFI_SMM_UNUSED_SERVICE SmmLocateProtocol;
  EFI_SMM_UNUSED_SERVICE SmiManage;
  EFI_SMM_INTERRUPT_REGISTER SmiHandlerRegister;
  EFI_SMM_UNUSED_SERVICE SmiHandlerUnRegister;
} EFI_SMM_SYSTEM_TABLE2;

#define SMM_SYSTEM_TABLE2_SIGNATURE 0x54534D53u  // "SMST"

static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, CurrentlyExecutingCpu) == 24 + 12 * sizeof(VOID *),
              "PI order");
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister) == 24 + 25 * sizeof(VOID *),
              "PI order");
#if defined(__i386__)
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, CurrentlyExecutingCpu) == 72, "PI layout on IA-32");
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 116, "PI layout on IA-32");
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister) == 124, "PI layout on IA-32");
#endif

typedef EFI_STATUS(EFIAPI *EFI_SMM_INSIDE_OUT2)(const EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram);
typedef EFI_STATUS(EFIAPI *EFI_SMM_GET_SMST_LOCATION2)(const EFI_SMM_BASE2_PROTOCOL *This,
                                                       EFI_SMM_SYSTEM_TABLE2 **Smst);

typedef struct EFI_SMM_BASE2_PROTOCOL {
  EFI_SMM_INSIDE_OUT2 InSmm;
  EFI_SMM_GET_SMST_LOCATION2 GetSmstLocation;
} EFI_SMM_BASE2_PROTOCOL;

// One range of SMRAM as the chipset maps it; CpuStart is where the processor sees it.
typedef struct {
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_PHYSICAL_ADDRESS CpuStart;
  UINT64 PhysicalSize;
  UINT64 RegionState;
} EFI_SMRAM_DESCRIPTOR;

static_assert(sizeof(EFI_SMRAM_DESCRIPTOR) == 32, "PI layout");
static_assert(__builtin_offsetof(EFI_SMRAM_DESCRIPTOR, PhysicalSize) == 16, "PI layout");

// GetCapabilities: *SmramMapSize in bytes; EFI_BUFFER_TOO_SMALL, with the size needed, when it is short.
typedef EFI_STATUS(EFIAPI *EFI_SMM_CAPABILITIES2)(const EFI_SMM_ACCESS2_PROTOCOL *This, UINTN *SmramMapSize,
                                                  EFI_SMRAM_DESCRIPTOR *SmramMap);

typedef struct EFI_SMM_ACCESS2_PROTOCOL {
  EFI_SMM_UNUSED_SERVICE Open;
  EFI_SMM_UNUSED_SERVICE Close;
  EFI_SMM_UNUSED_SERVICE Lock;
  EFI_SMM_CAPABILITIES2 GetCapabilities;
  BOOLEAN LockState;
  BOOLEAN OpenState;
} EFI_SMM_ACCESS2_PROTOCOL;

static_assert(__builtin_offsetof(EFI_SMM_ACCESS2_PROTOCOL, GetCapabilities) == 3 * sizeof(VOID *), "PI order");

#endif  // PLATFORM_OVMF_UEFI_PISMM_H_

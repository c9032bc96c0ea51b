// SPDX-License-Identifier: BSD-2-Clause-Patent
// A small stand-in firmware for the SMM driver's cold boot: boot services (pages, configuration tables,
// protocols), the SMM base and access protocols and the SMM system table, each of which can be told to
// fail; it records what the driver asked of it. One at a time.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKEFIRMWARE_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKEFIRMWARE_H_

#include <map>
#include <vector>

#include "LowPage.h"
#include "Ovmf/Uefi/PiSmm.h"

struct FakeFirmware {
  bool HasSmmBase = true;
  BOOLEAN InSmm = TRUE;
  UINT32 SmstSignature = SMM_SYSTEM_TABLE2_SIGNATURE;
  bool HasSmmAccess = true;
  EFI_STATUS CapabilitiesStatus = EFI_SUCCESS;
  std::vector<EFI_SMRAM_DESCRIPTOR> Smram;
  UINTN SmramSizeExtra = 0;  // bytes GetCapabilities adds to the size it reports
  EFI_STATUS AllocateStatus = EFI_SUCCESS;
  EFI_PHYSICAL_ADDRESS PageToGive = LowPage::kAddress;
  EFI_STATUS InstallStatus = EFI_SUCCESS;
  EFI_STATUS RegisterStatus = EFI_SUCCESS;

  std::vector<EFI_PHYSICAL_ADDRESS> Allocated;
  std::vector<EFI_PHYSICAL_ADDRESS> Freed;
  std::map<std::vector<UINT8>, VOID *> Tables;
  std::vector<EFI_SMM_HANDLER_ENTRY_POINT2> Handlers;
  std::vector<const EFI_GUID *> HandlerTypes;
  EFI_PHYSICAL_ADDRESS AllocationLimit = 0;
  EFI_MEMORY_TYPE AllocationType = EfiConventionalMemory;  // until the driver asks

  EFI_BOOT_SERVICES BootServices = {};
  EFI_SYSTEM_TABLE SystemTable = {};
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  EFI_SMM_BASE2_PROTOCOL SmmBase = {};
  EFI_SMM_ACCESS2_PROTOCOL SmmAccess = {};

  FakeFirmware();
  ~FakeFirmware();
  FakeFirmware(const FakeFirmware &) = delete;
  FakeFirmware &operator=(const FakeFirmware &) = delete;

  // The driver's configuration table, or null.
  VOID *NoncePageTable() const;
};

// A descriptor of SMRAM at Start, as the processor sees it.
EFI_SMRAM_DESCRIPTOR SmramRange(UINT64 Start, UINT64 Size);
// A descriptor covering exactly the object at Object.
EFI_SMRAM_DESCRIPTOR SmramAround(const void *Object, UINT64 Size);

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKEFIRMWARE_H_

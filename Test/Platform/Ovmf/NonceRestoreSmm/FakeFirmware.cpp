// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FakeFirmware.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The GUIDs written out byte for byte, as a reader of the tables sees them.
constexpr UINT8 kDriverGuidBytes[16] = {0xD2, 0x82, 0xC8, 0x53, 0x39, 0x65, 0x4C, 0x45,
                                        0x92, 0xDD, 0xF8, 0xD5, 0x16, 0x2F, 0x85, 0x21};
constexpr UINT8 kSmmBase2GuidBytes[16] = {0xB7, 0xBF, 0xCC, 0xF4, 0xE0, 0xF6, 0xFD, 0x47,
                                          0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91};
constexpr UINT8 kSmmAccess2GuidBytes[16] = {0x74, 0x2B, 0x70, 0xC2, 0x0C, 0x80, 0x31, 0x41,
                                            0x87, 0x46, 0x8F, 0xB5, 0xB8, 0x9C, 0xE4, 0xAC};

// The firmware services below are plain functions, and several get no pointer to the object they
// serve, so they reach the test's settings and records through this pointer. It is set only while
// a FakeFirmware lives.
FakeFirmware *gActive = nullptr;

bool IsGuid(const EFI_GUID *Guid, const UINT8 (&Bytes)[16]) { return std::memcmp(Guid, Bytes, 16) == 0; }

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  EXPECT_EQ(Type, AllocateMaxAddress);
  EXPECT_EQ(Pages, 1u);
  // On entry *Memory holds the highest address the caller accepts. It is recorded before the
  // failure check and before it is overwritten, so a test can read the limit after a refused
  // allocation too.
  gActive->AllocationLimit = *Memory;
  gActive->AllocationType = MemoryType;
  if (EFI_ERROR(gActive->AllocateStatus)) {
    return gActive->AllocateStatus;
  }
  *Memory = gActive->PageToGive;
  gActive->Allocated.push_back(*Memory);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  EXPECT_EQ(Pages, 1u);
  gActive->Freed.push_back(Memory);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  // InstallStatus fails only the installing of a table. A null Table asks for removal, which still
  // succeeds, so a driver can be seen taking its table back.
  if (EFI_ERROR(gActive->InstallStatus) && Table != nullptr) {
    return gActive->InstallStatus;
  }
  // The key is the GUID's 16 bytes and not its address, so NoncePageTable finds the entry
  // whichever copy of the GUID the driver passed.
  const std::vector<UINT8> Key(reinterpret_cast<const UINT8 *>(Guid), reinterpret_cast<const UINT8 *>(Guid) + 16);
  if (Table == nullptr) {
    gActive->Tables.erase(Key);
  } else {
    gActive->Tables[Key] = Table;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  EXPECT_EQ(Registration, nullptr);
  // A protocol switched off by its flag falls through to EFI_NOT_FOUND, the same answer as for an
  // unknown GUID, and *Interface is left untouched.
  if (IsGuid(Protocol, kSmmBase2GuidBytes) && gActive->HasSmmBase) {
    *Interface = &gActive->SmmBase;
    return EFI_SUCCESS;
  }
  if (IsGuid(Protocol, kSmmAccess2GuidBytes) && gActive->HasSmmAccess) {
    *Interface = &gActive->SmmAccess;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI InSmmService(const EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *InSmram) {
  *InSmram = gActive->InSmm;
  // The call succeeds outside SMM as well; the answer is in *InSmram alone.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL *, EFI_SMM_SYSTEM_TABLE2 **Smst) {
  // Copied on each call, so a test may change SmstSignature after construction and the driver
  // still sees it.
  gActive->Smst.Hdr.Signature = gActive->SmstSignature;
  *Smst = &gActive->Smst;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetCapabilities(const EFI_SMM_ACCESS2_PROTOCOL *, UINTN *SmramMapSize,
                                  EFI_SMRAM_DESCRIPTOR *SmramMap) {
  if (EFI_ERROR(gActive->CapabilitiesStatus)) {
    return gActive->CapabilitiesStatus;
  }
  const UINTN Needed = gActive->Smram.size() * sizeof(EFI_SMRAM_DESCRIPTOR);
  // A caller can pass size 0 to learn the size and call again with a buffer. Two 32-byte
  // descriptors need 64 bytes; a SmramSizeExtra of 8 makes the reported size 72, which is no whole
  // number of descriptors. With no ranges and no extra, size 0 is already enough and the first
  // call succeeds.
  if (*SmramMapSize < Needed + gActive->SmramSizeExtra) {
    *SmramMapSize = Needed + gActive->SmramSizeExtra;
    return EFI_BUFFER_TOO_SMALL;
  }
  *SmramMapSize = Needed + gActive->SmramSizeExtra;
  // An empty vector's data pointer may be null, which memcpy must not be given even for zero
  // bytes. The extra bytes counted in the size are never written.
  if (Needed != 0) {
    std::memcpy(SmramMap, gActive->Smram.data(), Needed);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_GUID *HandlerType,
                                     EFI_HANDLE *DispatchHandle) {
  // A refused registration leaves nothing in Handlers, so the list holds only handlers the
  // firmware accepted.
  if (EFI_ERROR(gActive->RegisterStatus)) {
    return gActive->RegisterStatus;
  }
  gActive->Handlers.push_back(Handler);
  gActive->HandlerTypes.push_back(HandlerType);
  *DispatchHandle = &gActive->Handlers;
  return EFI_SUCCESS;
}

}  // namespace

FakeFirmware::FakeFirmware() {
  EXPECT_EQ(gActive, nullptr) << "one stand-in firmware at a time";
  gActive = this;
  BootServices.AllocatePages = AllocatePages;
  BootServices.FreePages = FreePages;
  BootServices.InstallConfigurationTable = InstallConfigurationTable;
  BootServices.LocateProtocol = LocateProtocol;
  SystemTable.BootServices = &BootServices;
  SmmBase.InSmm = InSmmService;
  SmmBase.GetSmstLocation = GetSmstLocation;
  SmmAccess.GetCapabilities = GetCapabilities;
  Smst.SmiHandlerRegister = SmiHandlerRegister;
  Smst.CurrentlyExecutingCpu = 0;
  Smst.NumberOfCpus = 4;
}

FakeFirmware::~FakeFirmware() { gActive = nullptr; }

VOID *FakeFirmware::NoncePageTable() const {
  const auto Found = Tables.find(std::vector<UINT8>(kDriverGuidBytes, kDriverGuidBytes + 16));
  return Found == Tables.end() ? nullptr : Found->second;
}

// The physical and the processor's start address are the same here, and no state bits are set.
EFI_SMRAM_DESCRIPTOR SmramRange(UINT64 Start, UINT64 Size) { return {Start, Start, Size, 0}; }

EFI_SMRAM_DESCRIPTOR SmramAround(const void *Object, UINT64 Size) {
  return SmramRange(reinterpret_cast<UINTN>(Object), Size);
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared by the PEI Foundation stand-ins (host and emulated machine): a services table in PI order
// whose every entry starts as the caller's "unexpected call" stub, and the entries' PI names.
// Freestanding, header-only.
#ifndef PLATFORM_PEIFOUNDATIONCOMMON_PEISERVICESTABLEINIT_H_
#define PLATFORM_PEIFOUNDATIONCOMMON_PEISERVICESTABLEINIT_H_

#include "PiPeiServices.h"

// Function-pointer entries of EFI_PEI_SERVICES after the header, in order.
#define PEI_SERVICES_ENTRY_COUNT 28u

inline const CHAR8 *PeiServiceName(UINTN Entry) {
  static const CHAR8 *const Names[PEI_SERVICES_ENTRY_COUNT] = {
      "InstallPpi",        "ReInstallPpi",     "LocatePpi",          "NotifyPpi",
      "GetBootMode",       "SetBootMode",      "GetHobList",         "CreateHob",
      "FfsFindNextVolume", "FfsFindNextFile",  "FfsFindSectionData", "InstallPeiMemory",
      "AllocatePages",     "AllocatePool",     "CopyMem",            "SetMem",
      "ReportStatusCode",  "ResetSystem",      "CpuIo",              "PciCfg",
      "FfsFindFileByName", "FfsGetFileInfo",   "FfsGetVolumeInfo",   "RegisterForShadow",
      "FindSectionData3",  "FfsGetFileInfo2",  "ResetSystem2",       "FreePages"};
  return Entry < PEI_SERVICES_ENTRY_COUNT ? Names[Entry] : "unknown";
}

// Entries with a PI signature of their own get an adapter of that signature that answers through
// Stub<N>::Call, so no function is ever called through a type it does not have.
template <template <int> class Stub, int N, typename Signature>
struct StubWithSignature;

template <template <int> class Stub, int N, typename... Arguments>
struct StubWithSignature<Stub, N, EFI_STATUS(EFIAPI *)(Arguments...)> {
  static EFI_STATUS EFIAPI Call(Arguments...) { return Stub<N>::Call(); }
};

// Stub<N>::Call answers a call of entry N (named by PeiServiceName(N)). CpuIo and PciCfg are PPI
// pointers, not services, and stay null. The caller then sets the services it implements.
template <template <int> class Stub>
inline VOID InitializePeiServicesTable(EFI_PEI_SERVICES *Table) {
  Table->Hdr.Signature = PEI_SERVICES_SIGNATURE;
  Table->Hdr.Revision = (1u << 16) | 70u;  // PI 1.70
  Table->Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  Table->Hdr.CRC32 = 0;
  Table->Hdr.Reserved = 0;
  Table->InstallPpi = Stub<0>::Call;
  Table->ReInstallPpi = Stub<1>::Call;
  Table->LocatePpi = StubWithSignature<Stub, 2, EFI_PEI_LOCATE_PPI>::Call;
  Table->NotifyPpi = nullptr;
  Table->GetBootMode = nullptr;
  Table->SetBootMode = Stub<5>::Call;
  Table->GetHobList = StubWithSignature<Stub, 6, EFI_PEI_GET_HOB_LIST>::Call;
  Table->CreateHob = Stub<7>::Call;
  Table->FfsFindNextVolume = StubWithSignature<Stub, 8, EFI_PEI_FFS_FIND_NEXT_VOLUME2>::Call;
  Table->FfsFindNextFile = Stub<9>::Call;
  Table->FfsFindSectionData = Stub<10>::Call;
  Table->InstallPeiMemory = Stub<11>::Call;
  Table->AllocatePages = Stub<12>::Call;
  Table->AllocatePool = Stub<13>::Call;
  Table->CopyMem = Stub<14>::Call;
  Table->SetMem = Stub<15>::Call;
  Table->ReportStatusCode = nullptr;
  Table->ResetSystem = Stub<17>::Call;
  Table->CpuIo = nullptr;
  Table->PciCfg = nullptr;
  Table->FfsFindFileByName = Stub<20>::Call;
  Table->FfsGetFileInfo = Stub<21>::Call;
  Table->FfsGetVolumeInfo = StubWithSignature<Stub, 22, EFI_PEI_FFS_GET_VOLUME_INFO>::Call;
  Table->RegisterForShadow = Stub<23>::Call;
  Table->FindSectionData3 = Stub<24>::Call;
  Table->FfsGetFileInfo2 = Stub<25>::Call;
  Table->ResetSystem2 = Stub<26>::Call;
  Table->FreePages = Stub<27>::Call;
}

#endif  // PLATFORM_PEIFOUNDATIONCOMMON_PEISERVICESTABLEINIT_H_

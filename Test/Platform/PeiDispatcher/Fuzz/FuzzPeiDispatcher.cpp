// SPDX-License-Identifier: BSD-2-Clause-Patent
// Any bytes as the flash that holds a firmware volume, in a buffer of exactly their size (ASan sees
// any read past it). Oracle: the counts agree with the hooks' calls; every dispatched PEIM, its image
// and its entry point lie inside the flash, each dispatched once and no two of one name; every refusal,
// note and explanation is worded in bounds and names a place inside the flash.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/FlashBytes.h"
#include "PeiDispatcher/PeiDispatcher.h"

namespace {

constexpr UINT32 kFlashAddress = 0xFFFE0000u;
// The fixtures' PPI that one PEIM waits for; installed whenever anything is dispatched.
constexpr EFI_GUID kInstalledOnDispatch = {0x5D92C7A3, 0x1E4F, 0x4B68, {0x9C, 0x0D, 0x3A, 0x7B, 0x6E, 0x2F, 0x1D, 0x84}};

struct Observed {
  UINT32 Length;
  PPI_DATABASE *Ppis;
  UINT32 Refused = 0;
  UINT32 PassedOver = 0;
  UINT32 Unsatisfied = 0;
  std::vector<UINT32> Dispatched;  // file addresses
  std::vector<EFI_GUID> Names;     // of the files dispatched
};

void Require(bool Condition) {
  if (!Condition) {
    abort();
  }
}

bool Inside(const Observed &Run, UINT64 Address, UINT64 Length) {
  return Address >= kFlashAddress && Address + Length <= kFlashAddress + (UINT64)Run.Length;
}

void CheckText(const CHAR8 *Text, UINTN Length, UINTN Capacity) {
  Require(Length < Capacity && Text[Length] == '\0' && strlen(Text) == Length && Length > 0);
}

VOID OnRefused(VOID *Context, const DISPATCH_FINDING *Finding) {
  Observed &Run = *static_cast<Observed *>(Context);
  ++Run.Refused;
  Require(Finding->Fault < FINDING_COUNT && Inside(Run, Finding->Address, 0));
  CHAR8 Text[200];
  CheckText(Text, FormatDispatchFinding(Finding, Text, sizeof(Text)), sizeof(Text));
}

VOID OnPassedOver(VOID *Context, const DISPATCH_FINDING *Finding) {
  Observed &Run = *static_cast<Observed *>(Context);
  ++Run.PassedOver;
  Require((Finding->Fault == FINDING_FILE_DELETED || Finding->Fault == FINDING_FILE_SUPERSEDED) &&
          Finding->Subject == DISPATCH_SUBJECT_FILE && Inside(Run, Finding->Address, 0));
  // An update cut short names the data-valid copy used instead: another file of the volume.
  Require(Finding->Fault != FINDING_FILE_SUPERSEDED ||
          (Finding->Expected != Finding->Address && Inside(Run, Finding->Expected, 0)));
  CHAR8 Text[200];
  CheckText(Text, FormatDispatchFinding(Finding, Text, sizeof(Text)), sizeof(Text));
}

VOID OnDispatch(VOID *Context, const PEIM_CANDIDATE *Peim) {
  Observed &Run = *static_cast<Observed *>(Context);
  for (const UINT32 Earlier : Run.Dispatched) {
    Require(Earlier != Peim->Address);
  }
  for (const EFI_GUID &Earlier : Run.Names) {
    Require(!GuidEquals(Earlier, Peim->File.Name));
  }
  Run.Dispatched.push_back(Peim->Address);
  Run.Names.push_back(Peim->File.Name);
  const PEIM_IMAGE &Image = Peim->Image;
  Require(Inside(Run, Peim->Address, Peim->File.Size));
  Require(Image.Base > Peim->Address && Image.Base + (UINT64)Image.Size <= Peim->Address + (UINT64)Peim->File.Size);
  Require(Image.EntryPoint >= Image.Base && Image.EntryPoint - Image.Base < Image.Size);
  InstallPpiGuid(Run.Ppis, &kInstalledOnDispatch);
}

VOID OnUnsatisfied(VOID *Context, const PEIM_CANDIDATE *Peim) {
  Observed &Run = *static_cast<Observed *>(Context);
  ++Run.Unsatisfied;
  Require(Peim->Depex != nullptr && Inside(Run, Peim->Address, Peim->File.Size));
  CHAR8 Text[120];  // short on purpose: the explanation is cut, not overrun
  CheckText(Text, FormatUnsatisfiedPeim(Peim, Run.Ppis, Text, sizeof(Text)), sizeof(Text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 0x10000) {
    return 0;
  }
  const std::vector<UINT8> Flash(Data, Data + Size);
  PPI_DATABASE Ppis = {};
  const EFI_GUID MasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
  InstallPpiGuid(&Ppis, &MasterBootMode);
  Observed Run;
  Run.Length = static_cast<UINT32>(Size);
  Run.Ppis = &Ppis;
  const FLASH_REGION Region = {Flash.data(), kFlashAddress, Run.Length};
  const PEI_DISPATCH_HOOKS Hooks = {&Run, OnRefused, OnPassedOver, OnDispatch, OnUnsatisfied};
  const PEI_DISPATCH_COUNTS Counts = DispatchFirmwareVolume(&Region, &Ppis, &Hooks);
  Require(Counts.Refused == Run.Refused && Counts.PassedOver == Run.PassedOver && Counts.Unsatisfied == Run.Unsatisfied &&
          Counts.Dispatched == Run.Dispatched.size() && Run.Dispatched.size() <= PEI_DISPATCH_CAPACITY);
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SimulatedPeiFoundation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Guid/EndOfPeiPhasePpi.h"
#include "HostStatusCodeListener.h"
#include "../PeiFoundationCommon/PeiServicesTableInit.h"

namespace tarnvale::host {
namespace {

// Plays the PEI Foundation behind a services table whose functions are static and find their
// object through gActive. Dispatch runs the module's entry point, which may call back into the
// table; NotifyPpi then stores descriptors in Registered_, and InstallEndOfPei later calls those
// with the End-of-PEI GUID. Service calls and module calls go to the shared log. Service events
// are pushed when the service finishes, module calls before and after they run, so nested services
// appear between a ModuleCall and its ModuleReturn.
SimulatedPeiFoundation *gActive = nullptr;

constexpr EFI_GUID kEndOfPeiGuid = EFI_PEI_END_OF_PEI_PHASE_PPI_GUID;
// A real Foundation walks lists until the terminate flag; a bound keeps a broken list finite.
constexpr UINTN kMaxNotifyListEntries = 64;

// Digits is a minimum width: Hex(0x12, 8) gives 0x00000012, while a wider value keeps its extra
// digits.
std::string Hex(UINT64 Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string Address(const void *Pointer) {
  return Hex(reinterpret_cast<UINTN>(Pointer), static_cast<int>(2 * sizeof(UINTN)));
}

}  // namespace

// The slot number is a template argument because Call receives nothing that says which table entry
// was used; each slot gets its own function and so can log its own name.
template <int Slot>
EFI_STATUS EFIAPI SimulatedPeiFoundation::UnexpectedService<Slot>::Call() {
  if (gActive != nullptr) {
    Event E(EventKind::UnexpectedService);
    E.Name = PeiServiceName(Slot);
    E.Result = EFI_UNSUPPORTED;
    gActive->Log_.push_back(E);
  }
  return EFI_UNSUPPORTED;
}

SimulatedPeiFoundation::SimulatedPeiFoundation(EventLog &Log, const FoundationConfig &Config)
    : Log_(Log), Config_(Config) {
  // Fills the table with the logging stubs first. The three working services must be assigned
  // afterwards, or the stubs would replace them.
  InitializePeiServicesTable<UnexpectedService>(&Table_);
  Table_.NotifyPpi = NotifyPpi;
  Table_.GetBootMode = GetBootMode;
  Table_.ReportStatusCode = ReportStatusCode;
  gActive = this;
}

SimulatedPeiFoundation::~SimulatedPeiFoundation() {
  if (gActive == this) {
    gActive = nullptr;
  }
}

// Compares the address of TablePointer_, not what it points to, so a caller's own copy of the
// table pointer is rejected too. A service that gets past this call has a live object.
SimulatedPeiFoundation &SimulatedPeiFoundation::Active(const EFI_PEI_SERVICES **PeiServices,
                                                       const char *Service) {
  // A service called with anything but the table pointer is a module fault, not a platform one.
  if (gActive == nullptr || PeiServices != gActive->ServicesTablePointer()) {
    std::fprintf(stderr, "simulated PEI Foundation: %s called with a foreign PeiServices %p\n",
                 Service, static_cast<const void *>(PeiServices));
    std::abort();
  }
  return *gActive;
}

EFI_STATUS EFIAPI SimulatedPeiFoundation::NotifyPpi(const EFI_PEI_SERVICES **PeiServices,
                                                    const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  SimulatedPeiFoundation &Self = Active(PeiServices, "NotifyPpi");
  Event E(EventKind::ServiceCall);
  E.Name = "NotifyPpi";
  E.Arguments = {{"PeiServices", Address(PeiServices)}, {"NotifyList", Address(NotifyList)}};
  EFI_STATUS Status = Self.Config_.NotifyPpiStatus;
  // A configured error skips the walk, so the list is neither read nor registered.
  if (Status == EFI_SUCCESS) {
    std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Accepted;
    // Failure is assumed until a valid entry carries the terminate flag. A null list, a bad entry,
    // or 64 entries without a terminator all end as EFI_INVALID_PARAMETER.
    Status = EFI_INVALID_PARAMETER;
    for (UINTN Entry = 0; NotifyList != nullptr && Entry < kMaxNotifyListEntries; ++Entry) {
      const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = &NotifyList[Entry];
      E.Arguments.emplace_back("Flags", Hex(Descriptor->Flags, 8));
      E.Arguments.emplace_back("Guid", Address(Descriptor->Guid));
      E.Arguments.emplace_back("Notify", Address(reinterpret_cast<const void *>(Descriptor->Notify)));
      if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0 ||
          Descriptor->Guid == nullptr || Descriptor->Notify == nullptr) {
        Accepted.clear();
        break;
      }
      // Only the pointer is kept, so the descriptor and its GUID must stay valid until
      // InstallEndOfPei has run.
      Accepted.push_back(Descriptor);
      if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
        Status = EFI_SUCCESS;
        break;
      }
    }
    // Registration is all or nothing: if the third entry of a list is bad, the first two are not
    // registered either.
    if (Status == EFI_SUCCESS) {
      Self.Registered_.insert(Self.Registered_.end(), Accepted.begin(), Accepted.end());
    }
  }
  E.Result = Status;
  Self.Log_.push_back(E);
  return Status;
}

EFI_STATUS EFIAPI SimulatedPeiFoundation::GetBootMode(const EFI_PEI_SERVICES **PeiServices,
                                                      EFI_BOOT_MODE *BootMode) {
  SimulatedPeiFoundation &Self = Active(PeiServices, "GetBootMode");
  Event E(EventKind::ServiceCall);
  E.Name = "GetBootMode";
  E.Arguments = {{"PeiServices", Address(PeiServices)}, {"BootMode", Address(BootMode)}};
  EFI_STATUS Status = Self.Config_.GetBootModeStatus;
  // A null pointer overrides the configured status. With a configured error *BootMode is not
  // written, so TarnvaleInit keeps its full-configuration default and registers nothing.
  if (BootMode == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Status == EFI_SUCCESS) {
    *BootMode = Self.Config_.BootMode;
    E.Arguments.emplace_back("*BootMode", Hex(Self.Config_.BootMode, 2));
  }
  E.Result = Status;
  Self.Log_.push_back(E);
  return Status;
}

EFI_STATUS EFIAPI SimulatedPeiFoundation::ReportStatusCode(const EFI_PEI_SERVICES **PeiServices,
                                                           EFI_STATUS_CODE_TYPE Type,
                                                           EFI_STATUS_CODE_VALUE Value,
                                                           UINT32 Instance,
                                                           const EFI_GUID *CallerId,
                                                           const EFI_STATUS_CODE_DATA *Data) {
  SimulatedPeiFoundation &Self = Active(PeiServices, "ReportStatusCode");
  Event E(EventKind::ServiceCall);
  E.Name = "ReportStatusCode";
  E.Arguments = {{"PeiServices", Address(PeiServices)},
                 {"Type", Hex(Type, 8)},
                 {"Value", Hex(Value, 8)},
                 {"Instance", std::to_string(Instance)},
                 {"CallerId", Address(CallerId)},
                 {"Data", Address(Data)}};
  E.HasStatusCode = true;
  // Decoding has to happen during the call, because Data may point into the caller's stack, as it
  // does for ReportDebugStatusCode. Faults found here are only recorded; the answer is the
  // configured status.
  E.StatusCode = ListenToStatusCode(Type, Value, Instance, CallerId, Data);
  E.Result = Self.Config_.ReportStatusCodeStatus;
  Self.Log_.push_back(E);
  return E.Result;
}

EFI_STATUS SimulatedPeiFoundation::Dispatch(EFI_PEIM_ENTRY_POINT2 EntryPoint, const char *Name) {
  Event Call(EventKind::ModuleCall);
  Call.Name = Name;
  Log_.push_back(Call);
  // Neither argument is meant to be used; both point at nothing useful.
  auto *FileHandle = reinterpret_cast<EFI_PEI_FILE_HANDLE>(static_cast<UINTN>(0xDEAD0001u));
  // The module has to find its services through the IDT; passing this value to a service makes
  // Active abort.
  auto **Bogus = reinterpret_cast<const EFI_PEI_SERVICES **>(static_cast<UINTN>(0xDEAD0002u));
  const EFI_STATUS Status = EntryPoint(FileHandle, Bogus);
  Event Return(EventKind::ModuleReturn);
  Return.Name = Name;
  Return.Result = Status;
  Log_.push_back(Return);
  return Status;
}

UINTN SimulatedPeiFoundation::InstallEndOfPei() {
  static const UINT8 EndOfPeiPpi = 0;  // the PPI has no interface of its own
  UINTN Called = 0;
  // A notify function may call NotifyPpi and grow Registered_, which could invalidate iterators,
  // so the loop walks a copy. Descriptors added meanwhile are not called in this pass.
  const std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Snapshot = Registered_;
  for (const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor : Snapshot) {
    // Matches by content, since the module's GUID constant lives at a different address from this
    // one.
    if (std::memcmp(Descriptor->Guid, &kEndOfPeiGuid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    Event Call(EventKind::ModuleCall);
    Call.Name = "NotifyFunction";
    Call.Arguments = {{"Notify", Address(reinterpret_cast<const void *>(Descriptor->Notify))}};
    Log_.push_back(Call);
    auto **Bogus = reinterpret_cast<EFI_PEI_SERVICES **>(static_cast<UINTN>(0xDEAD0003u));
    // The casts only satisfy the notify signature. The PPI byte is a constant and the descriptor
    // may be one too, so the callback must not write through either pointer.
    const EFI_STATUS Status =
        Descriptor->Notify(Bogus, const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(Descriptor),
                           const_cast<UINT8 *>(&EndOfPeiPpi));
    Event Return(EventKind::ModuleReturn);
    Return.Name = "NotifyFunction";
    Return.Result = Status;
    Log_.push_back(Return);
    ++Called;
  }
  return Called;
}

}  // namespace tarnvale::host

// SPDX-License-Identifier: BSD-2-Clause-Patent
// A stand-in for the PEI Foundation: a PI services table of which GetBootMode, NotifyPpi and
// ReportStatusCode work, the notify list, and the End-of-PEI install that runs matching notifies.
#ifndef PLATFORM_HOST_SIMULATEDPEIFOUNDATION_H_
#define PLATFORM_HOST_SIMULATEDPEIFOUNDATION_H_

#include <vector>

#include "EventLog.h"
#include "PiPeiServices.h"

namespace tarnvale::host {

struct FoundationConfig {
  EFI_BOOT_MODE BootMode = BOOT_ON_S3_RESUME;
  EFI_STATUS NotifyPpiStatus = EFI_SUCCESS;         // answered instead of registering when an error
  EFI_STATUS ReportStatusCodeStatus = EFI_SUCCESS;  // what ReportStatusCode answers
  EFI_STATUS GetBootModeStatus = EFI_SUCCESS;       // an error leaves *BootMode untouched
};

class SimulatedPeiFoundation {
 public:
  SimulatedPeiFoundation(EventLog &Log, const FoundationConfig &Config);
  ~SimulatedPeiFoundation();
  SimulatedPeiFoundation(const SimulatedPeiFoundation &) = delete;
  SimulatedPeiFoundation &operator=(const SimulatedPeiFoundation &) = delete;

  // The address PI keeps below the IDT: a pointer to the table pointer.
  const EFI_PEI_SERVICES **ServicesTablePointer() { return &TablePointer_; }
  const EFI_PEI_SERVICES &Table() const { return Table_; }
  FoundationConfig &Config() { return Config_; }

  // Every notify descriptor NotifyPpi accepted, in order.
  const std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> &Registrations() const { return Registered_; }

  // Calls the module's entry point as a dispatcher does, with arguments the module must not use.
  EFI_STATUS Dispatch(EFI_PEIM_ENTRY_POINT2 EntryPoint, const char *Name);
  // Installs the End-of-PEI PPI: calls each registered notify whose GUID matches; returns the count.
  UINTN InstallEndOfPei();

 private:
  static SimulatedPeiFoundation &Active(const EFI_PEI_SERVICES **PeiServices, const char *Service);
  static EFI_STATUS EFIAPI NotifyPpi(const EFI_PEI_SERVICES **PeiServices,
                                     const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
  static EFI_STATUS EFIAPI GetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
  static EFI_STATUS EFIAPI ReportStatusCode(const EFI_PEI_SERVICES **PeiServices,
                                            EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                            UINT32 Instance, const EFI_GUID *CallerId,
                                            const EFI_STATUS_CODE_DATA *Data);
  template <int Slot>
  struct UnexpectedService {
    static EFI_STATUS EFIAPI Call();
  };

  EventLog &Log_;
  FoundationConfig Config_;
  EFI_PEI_SERVICES Table_{};
  const EFI_PEI_SERVICES *TablePointer_ = &Table_;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Registered_;
};

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_SIMULATEDPEIFOUNDATION_H_

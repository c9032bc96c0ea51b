// SPDX-License-Identifier: BSD-2-Clause-Patent
// Prints a simulated boot's events as text lines or as one JSON document.
#ifndef PLATFORM_HOST_SIMULATOR_EVENTPRINTER_H_
#define PLATFORM_HOST_SIMULATOR_EVENTPRINTER_H_

#include <ostream>

#include "../EventLog.h"
#include "SimOptions.h"

namespace tarnvale::sim {

// Declares what follows a simulated boot: Summarize condenses the event log into a BootSummary,
// and PrintText or PrintJson then writes the events and ends with those totals. The printers do
// not check the summary against the log, so both must come from the same boot.
struct BootSummary {
  EFI_BOOT_MODE BootMode = 0;
  EFI_STATUS EntryStatus = 0;
  size_t Registrations = 0;
  size_t StatusCodes = 0;
  // Status codes with at least one fault bit set, so this is at most StatusCodes.
  size_t CheckFailures = 0;
  size_t SoftwareSmis = 0;
  // Already included in SoftwareSmis.
  size_t SmiNonceRestore = 0;
  // Reads and writes together.
  size_t PortAccesses = 0;
  size_t UnexpectedServices = 0;
};

BootSummary Summarize(const host::EventLog &Log, const SimOptions &Options, EFI_STATUS EntryStatus,
                      size_t Registrations);

VOID PrintText(std::ostream &Out, const host::EventLog &Log, const SimOptions &Options,
               const BootSummary &Summary);
VOID PrintJson(std::ostream &Out, const host::EventLog &Log, const SimOptions &Options,
               const BootSummary &Summary);

}  // namespace tarnvale::sim

#endif  // PLATFORM_HOST_SIMULATOR_EVENTPRINTER_H_

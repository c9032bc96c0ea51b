// SPDX-License-Identifier: BSD-2-Clause-Patent
// One simulated IA-32 PEI platform: ports, IDT and Foundation, wired to the platform-access
// functions while it lives. One machine at a time; single-threaded.
#ifndef PLATFORM_HOST_SIMULATEDMACHINE_H_
#define PLATFORM_HOST_SIMULATEDMACHINE_H_

#include "EventLog.h"
#include "SimulatedIdt.h"
#include "SimulatedPeiFoundation.h"
#include "SimulatedPortSpace.h"

namespace tarnvale::host {

struct MachineConfig {
  FoundationConfig Foundation;
  UINT8 DebugMode = 2;
  UINT32 DebugMask = 0;  // custom mask at CMOS 0xC4-0xC7, used in mode 9
  UINT8 CmosIndex = 0;   // what the index register holds before the module runs
};

class SimulatedMachine {
 public:
  explicit SimulatedMachine(const MachineConfig &Config = MachineConfig{});
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine &) = delete;
  SimulatedMachine &operator=(const SimulatedMachine &) = delete;

  // The machine whose hardware the platform-access functions reach; aborts when there is none.
  static SimulatedMachine &Active();

  EventLog &Log() { return Log_; }
  SimulatedPortSpace &Ports() { return Ports_; }
  SimulatedIdt &Idt() { return Idt_; }
  SimulatedPeiFoundation &Foundation() { return Foundation_; }

  // Writes the debug settings where the module reads them.
  VOID SetDebugMode(UINT8 Mode);
  VOID SetDebugMask(UINT32 Mask);

  // One whole boot as the Foundation runs it: dispatch the entry point, then install End-of-PEI.
  EFI_STATUS Boot(EFI_PEIM_ENTRY_POINT2 EntryPoint, const char *Name);

 private:
  EventLog Log_;
  SimulatedPortSpace Ports_;
  SimulatedIdt Idt_;
  SimulatedPeiFoundation Foundation_;
};

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_SIMULATEDMACHINE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SimulatedMachine.h"

#include <cstdio>
#include <cstdlib>

#include "DebugOutput.h"

namespace tarnvale::host {
namespace {

// Ties the port space, IDT and Foundation to one event log and publishes the machine through
// gActiveMachine, which the free platform-access functions use to find it. Construction makes a
// machine active, and Active aborts when there is none.
SimulatedMachine *gActiveMachine = nullptr;

}  // namespace

SimulatedMachine::SimulatedMachine(const MachineConfig &Config)
    : Ports_(Log_), Foundation_(Log_, Config.Foundation) {
  Idt_.SetServicesTablePointer(Foundation_.ServicesTablePointer());
  SetDebugMode(Config.DebugMode);
  SetDebugMask(Config.DebugMask);
  Ports_.CmosIndex() = Config.CmosIndex;
  gActiveMachine = this;
}

// Clears the pointer only if it is still this machine's, so destroying an older machine leaves a
// newer one active.
SimulatedMachine::~SimulatedMachine() {
  if (gActiveMachine == this) {
    gActiveMachine = nullptr;
  }
}

SimulatedMachine &SimulatedMachine::Active() {
  if (gActiveMachine == nullptr) {
    std::fprintf(stderr, "platform access without a simulated machine\n");
    std::abort();
  }
  return *gActiveMachine;
}

VOID SimulatedMachine::SetDebugMode(UINT8 Mode) { Ports_.Cmos()[CMOS_OFFSET_DEBUG_MODE] = Mode; }

VOID SimulatedMachine::SetDebugMask(UINT32 Mask) {
  // Lowest byte first: mask 0x80000042 is stored as 42 00 00 80.
  for (UINT32 Byte = 0; Byte < 4; ++Byte) {
    Ports_.Cmos()[CMOS_OFFSET_DEBUG_MASK + Byte] = static_cast<UINT8>(Mask >> (8 * Byte));
  }
}

// End-of-PEI is installed even when the entry point fails; the entry point's status is what comes
// back.
EFI_STATUS SimulatedMachine::Boot(EFI_PEIM_ENTRY_POINT2 EntryPoint, const char *Name) {
  const EFI_STATUS Status = Foundation_.Dispatch(EntryPoint, Name);
  Foundation_.InstallEndOfPei();
  return Status;
}

}  // namespace tarnvale::host

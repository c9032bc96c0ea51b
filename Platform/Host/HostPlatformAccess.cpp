// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform-access functions of the host: they reach the active simulated machine.
#include "PlatformAccess.h"
#include "SimulatedMachine.h"

using tarnvale::host::SimulatedMachine;

extern "C" {

UINT8 IoRead8(UINT16 Port) { return SimulatedMachine::Active().Ports().Read(Port); }

UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  SimulatedMachine::Active().Ports().Write(Port, Value);
  return Value;
}

VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) { *Idtr = SimulatedMachine::Active().Idt().Descriptor(); }

}  // extern "C"

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SimulatedPortSpace.h"

namespace tarnvale::host {

// Models port I/O as an index register in front of a 256-byte array, and appends each access to
// the shared event log. A write to 0x72 selects the cell that later accesses to 0x73 reach, so the
// index has to be written first.
UINT8 SimulatedPortSpace::Read(UINT16 Port) {
  UINT8 Value = 0xFF;
  if (Port == kUpperCmosIndexPort) {
    Value = CmosIndex_;
  } else if (Port == kUpperCmosDataPort) {
    // The index is a UINT8, so it cannot run past the 256-byte bank.
    Value = Cmos_[CmosIndex_];
  }
  Event E(EventKind::PortRead);
  E.Port = Port;
  E.Value = Value;
  Log_.push_back(E);
  return Value;
}

VOID SimulatedPortSpace::Write(UINT16 Port, UINT8 Value) {
  Event E(EventKind::PortWrite);
  E.Port = Port;
  E.Value = Value;
  // Logged before the write takes effect, so that an APM command precedes the SMI it raises in the
  // log.
  Log_.push_back(E);
  if (Port == kUpperCmosIndexPort) {
    CmosIndex_ = Value;
  } else if (Port == kUpperCmosDataPort) {
    Cmos_[CmosIndex_] = Value;
  } else if (Port == kApmControlPort) {
    // The chipset turns every APM command write into a software SMI.
    Event Smi(EventKind::SoftwareSmi);
    Smi.Port = Port;
    Smi.Value = Value;
    Log_.push_back(Smi);
  }
}

}  // namespace tarnvale::host

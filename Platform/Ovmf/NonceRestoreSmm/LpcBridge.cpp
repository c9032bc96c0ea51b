// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "LpcBridge.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccessWide.h"

namespace {

// Identifies the bridge before believing its PMBASE. ReadPmBase makes its configuration reads
// first, restores the address port, and only then judges the values, so each return leaves the
// port as it was found.
constexpr UINT32 kIch9LpcId = ((UINT32)ICH9_LPC_DEVICE_ID << 16) | ICH9_LPC_VENDOR_ID;

UINT32 ReadLpcConfig(UINT32 Offset) {
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, ICH9_LPC_CONFIG_ADDRESS | Offset);
  return IoRead32(PCI_CONFIG_DATA_PORT);
}

}  // namespace

extern "C" LPC_BRIDGE_FINDING ReadPmBase(UINT16 *PmBase) {
  *PmBase = 0;
  // The code that SMM interrupted may be between its address write and its data access.
  const UINT32 SavedAddress = IoRead32(PCI_CONFIG_ADDRESS_PORT);
  const UINT32 Id = ReadLpcConfig(PCI_VENDOR_DEVICE_ID);
  // On another device this offset could mean anything, so it is read only after the ID matches;
  // the 0 is never judged, because the ID check below returns first.
  const UINT32 Register = Id == kIch9LpcId ? ReadLpcConfig(ICH9_LPC_PMBASE) : 0;
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, SavedAddress);
  if (Id != kIch9LpcId) {
    return LpcBridgeNotIch9;
  }
  const UINT16 Base = (UINT16)(Register & ICH9_LPC_PMBASE_MASK);
  if ((Register & ICH9_LPC_PMBASE_IO_SPACE) == 0 || Base == 0) {
    return LpcBridgeNoPmBase;
  }
  *PmBase = Base;
  return LpcBridgeFound;
}

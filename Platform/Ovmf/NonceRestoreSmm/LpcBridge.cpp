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

// The bridge's identity, PMBASE and ACPI_CNTL, read in one go. PMBASE and ACPI_CNTL are read only from the
// bridge itself: another device's registers at those offsets mean nothing here.
struct LpcDecode {
  UINT32 Id;
  UINT32 PmBaseRegister;
  UINT32 AcpiControl;
};

LpcDecode ReadLpcDecode() {
  // The code that SMM interrupted may be between its address write and its data access.
  const UINT32 SavedAddress = IoRead32(PCI_CONFIG_ADDRESS_PORT);
  LpcDecode Decode = {ReadLpcConfig(PCI_VENDOR_DEVICE_ID), 0, 0};
  if (Decode.Id == kIch9LpcId) {
    Decode.PmBaseRegister = ReadLpcConfig(ICH9_LPC_PMBASE);
    Decode.AcpiControl = ReadLpcConfig(ICH9_LPC_ACPI_CONTROL);  // the dword at 0x44: ACPI_CNTL is its low byte
  }
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, SavedAddress);
  return Decode;
}

// The finding and the base the bridge decodes now (0 unless found).
LPC_BRIDGE_FINDING Judge(const LpcDecode &Decode, UINT16 *PmBase) {
  *PmBase = 0;
  if (Decode.Id != kIch9LpcId) {
    return LpcBridgeNotIch9;
  }
  const UINT16 Base = (UINT16)(Decode.PmBaseRegister & ICH9_LPC_PMBASE_MASK);
  if ((Decode.PmBaseRegister & ICH9_LPC_PMBASE_IO_SPACE) == 0 || Base == 0) {
    return LpcBridgeNoPmBase;
  }
  if ((Decode.AcpiControl & ICH9_LPC_ACPI_ENABLE) == 0) {
    return LpcBridgeAcpiOff;
  }
  *PmBase = Base;
  return LpcBridgeFound;
}

}  // namespace

extern "C" LPC_BRIDGE_FINDING ReadPmBase(UINT16 *PmBase) { return Judge(ReadLpcDecode(), PmBase); }

extern "C" LPC_BRIDGE_FINDING CheckPmDecode(UINT16 PmBase) {
  UINT16 Now = 0;
  const LPC_BRIDGE_FINDING Finding = Judge(ReadLpcDecode(), &Now);
  if (Finding == LpcBridgeFound && Now != PmBase) {
    return LpcBridgeMoved;
  }
  return Finding;
}

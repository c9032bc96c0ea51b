// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ICH9 LPC bridge (PCI 00:1f.0) as the driver finds it: at setup, that the device there is the bridge and
// the ACPI power-management I/O base it decodes; at every 0xFB, that it still decodes the PM block there, since
// the OS can rewrite the bridge's configuration at any time. Reads PCI configuration space through 0xCF8/0xCFC
// and puts the address register back as it was; writes nothing else. Called in SMM, one CPU at a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_

#include "PiBaseTypes.h"

typedef enum : UINT32 {
  LpcBridgeFound,
  LpcBridgeNotIch9,   // the device at 00:1f.0 is not vendor 0x8086, device 0x2918 (an empty slot reads all ones)
  LpcBridgeNoPmBase,  // PMBASE not in I/O space, or its base (bits 15:7) is 0
  LpcBridgeAcpiOff,   // ACPI_EN clear in ACPI_CNTL: the PM block is not decoded
  LpcBridgeMoved,     // PMBASE decodes another base than the one taken at setup
} LPC_BRIDGE_FINDING;

extern "C" {
// On LpcBridgeFound, *PmBase is PMBASE's bits 15:7 (0x481 gives 0x480); otherwise *PmBase is 0.
LPC_BRIDGE_FINDING ReadPmBase(UINT16 *PmBase);
// Whether the bridge decodes the PM block at PmBase now: LpcBridgeFound only if 00:1f.0 is still the ICH9 LPC
// bridge, ACPI_EN is set and PMBASE (in I/O space) is PmBase.
LPC_BRIDGE_FINDING CheckPmDecode(UINT16 PmBase);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_

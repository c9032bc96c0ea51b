// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ICH9 LPC bridge (PCI 00:1f.0) as the driver's setup finds it: that the device there is the bridge, and
// the ACPI power-management I/O base it decodes. Reads PCI configuration space through 0xCF8/0xCFC and puts
// the address register back as it was. Called at the cold boot, in SMM, single-threaded.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_

#include "PiBaseTypes.h"

typedef enum : UINT32 {
  LpcBridgeFound,
  LpcBridgeNotIch9,   // the device at 00:1f.0 is not vendor 0x8086, device 0x2918 (an empty slot reads all ones)
  LpcBridgeNoPmBase,  // PMBASE not in I/O space, or its base (bits 15:7) is 0
} LPC_BRIDGE_FINDING;

extern "C" {
// On LpcBridgeFound, *PmBase is PMBASE's bits 15:7 (0x481 gives 0x480); otherwise *PmBase is 0.
LPC_BRIDGE_FINDING ReadPmBase(UINT16 *PmBase);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_LPCBRIDGE_H_

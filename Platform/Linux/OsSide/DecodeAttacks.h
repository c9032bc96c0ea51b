// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a hostile OS does to the chipset to have SMM restore the nonce with no wake: it switches the LPC bridge's
// decode of the PM block off (ACPI_EN) or moves the block (PMBASE), through the bridge's config file, writes 0xFB
// to the APM control port, and puts the decode back. Four attacks in turn, each marked on the APM status port;
// then one line saying how many left the page as it was. Reaches the machine only through the seams;
// single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_DECODEATTACKS_H_
#define PLATFORM_LINUX_OSSIDE_DECODEATTACKS_H_

#include <stdint.h>

#include "OsSideSystem.h"
#include "Ovmf/OvmfEvidence.h"

namespace tarnvale::os_side {

inline constexpr char kLpcBridgeConfigPath[] = "/sys/bus/pci/devices/0000:00:1f.0/config";
inline constexpr uint32_t kDecodeAttacks = OVMF_DECODE_ATTACKS;

// When is 0 for the cold boot, else the wake the attacks follow. False when the run cannot go on (a line said
// why); else the line "decode attacks at the cold boot: N of 4 left the page untouched" (or "after wake K"),
// naming those that changed it.
bool RunDecodeAttacks(OsSideSystem &System, uint64_t PageAddress, uint32_t When);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_DECODEATTACKS_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Host-chosen values through QEMU's fw_cfg device ("-fw_cfg name=opt/...,string=..."), for the guest
// programs of the emulated platforms. Reads ports only; single-threaded.
#ifndef PLATFORM_QEMUFWCFG_FWCFG_H_
#define PLATFORM_QEMUFWCFG_FWCFG_H_

#include "PiBaseTypes.h"

// QEMU's fw_cfg ports on x86: a 16-bit selector, then the selected item byte by byte.
#define FW_CFG_SELECTOR_PORT 0x510u
#define FW_CFG_DATA_PORT 0x511u

extern "C" {
// Reads the fw_cfg file Name as a number (decimal or 0x hex); FALSE when absent or not a number.
BOOLEAN FwCfgReadNumber(const CHAR8 *Name, UINT32 *Value);
}

#endif  // PLATFORM_QEMUFWCFG_FWCFG_H_

// Host-chosen scenario values through QEMU's fw_cfg ("-fw_cfg name=opt/...,string=...").
#ifndef PLATFORM_Q35_FWCFG_H_
#define PLATFORM_Q35_FWCFG_H_

#include "PiBaseTypes.h"

// Reads the fw_cfg file Name as a number (decimal or 0x hex); FALSE when absent or not a number.
BOOLEAN FwCfgReadNumber(const CHAR8 *Name, UINT32 *Value);

#endif  // PLATFORM_Q35_FWCFG_H_

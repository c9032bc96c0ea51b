// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the PEIMs in the firmware volume Volume (in flash, from the flash map) and dispatches them, as a
// PEI Foundation does; every refusal, every file passed over and every PEIM left undispatched is named on
// the console.
#ifndef PLATFORM_Q35_VOLUMEDISPATCH_H_
#define PLATFORM_Q35_VOLUMEDISPATCH_H_

#include "PeiDispatcher/PeiDispatcher.h"

PEI_DISPATCH_COUNTS DispatchFlashVolume(const FLASH_REGION *Volume);

#endif  // PLATFORM_Q35_VOLUMEDISPATCH_H_

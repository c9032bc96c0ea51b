// SPDX-License-Identifier: BSD-2-Clause-Patent
// The wake from a sleep state as the SMI handler sees it: WAK_STS in PM1_STS (PmBase + 0). Only the chipset
// sets it, when it wakes the machine; software can only clear it (by writing 1). So a wake can be spent: the
// handler clears WAK_STS when it restores, and no later SMI of the same wake finds a wake in progress,
// whatever the OS writes to the APM control port, SMI_EN or PM1_STS. Called in SMM, one CPU at a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_
#define PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_

#include "PiBaseTypes.h"

extern "C" {
// Whether WAK_STS is set: a wake is in progress and not yet spent. Clear on a cold boot. One 16-bit read.
BOOLEAN WakeInProgress(UINT16 PmBase);
// Clears WAK_STS with one 16-bit write of only its bit (write-1-to-clear): the other status bits stay.
VOID SpendWake(UINT16 PmBase);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_

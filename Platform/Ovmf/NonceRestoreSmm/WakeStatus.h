// SPDX-License-Identifier: BSD-2-Clause-Patent
// The wake from a sleep state as the SMI handler sees it: WAK_STS in PM1_STS (PmBase + 0), and who owns the
// fixed ACPI hardware: SCI_EN in PM1_CNT (PmBase + 4). Only the chipset sets WAK_STS, when it wakes the
// machine; software can only clear it (by writing 1). So a wake can be spent: the handler clears WAK_STS when
// it restores, and no later SMI of the same wake finds a wake in progress, whatever the OS writes to the APM
// control port, SMI_EN or PM1_STS. SCI_EN is clear from the wake until the OS takes the fixed hardware back
// (ACPI mode); the handler writes PM1_STS and SMI_EN only then. Every reading here is trusted only after
// CheckPmDecode (LpcBridge.h) said the block is decoded where the driver reads it. Called in SMM, one CPU at
// a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_
#define PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_

#include "PiBaseTypes.h"

typedef enum : UINT32 {
  NoWake,              // WAK_STS clear: the cold boot, or a wake already spent or cleared by the OS
  WakeInProgress,      // WAK_STS set, and the reading is one the register can hold
  WakeStatusImplausible,
} WAKE_STATUS;

extern "C" {
// What PM1_STS says, from one 16-bit read; *Status is the value read.
WAKE_STATUS ReadWakeStatus(UINT16 PmBase, UINT16 *Status);
// Whether SCI_EN is set in PM1_CNT: the OS runs in ACPI mode. One 16-bit read.
BOOLEAN OsOwnsFixedHardware(UINT16 PmBase);
// Clears WAK_STS with one 16-bit write of only its bit (write-1-to-clear): the other status bits stay.
VOID SpendWake(UINT16 PmBase);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_WAKESTATUS_H_

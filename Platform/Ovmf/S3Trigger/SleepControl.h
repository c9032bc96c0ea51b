// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entering an ACPI sleep state through the PM1a control register.
#ifndef PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROL_H_
#define PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROL_H_

#include "PiBaseTypes.h"

extern "C" {
// Writes back caches, marks the suspend on the APM status port, then sets SLP_TYP = SleepType with SLP_EN in one 16-bit write, keeping the
// register's other bits. The machine stops a few instructions later, so the call then waits
// Seconds on the PM timer; it returns only if the machine is still running after that.
VOID EnterSleepState(UINT16 Pm1aControlPort, UINT8 SleepType, UINT16 PmTimerPort, UINT32 Seconds);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROL_H_

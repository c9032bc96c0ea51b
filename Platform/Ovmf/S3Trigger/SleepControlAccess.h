// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sleep control's door to the machine: the 16- and 32-bit port accesses of the ACPI registers
// (PlatformAccessWide.h) and the last instructions before the caches lose power. The trigger links the
// IA-32 primitives; a host test links its own, as Include/PlatformAccess.h allows for the 8-bit ports.
#ifndef PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROLACCESS_H_
#define PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROLACCESS_H_

#include "PlatformAccessWide.h"

extern "C" {
// Masks interrupts, then writes back and invalidates the caches, so memory holds everything.
VOID DisableInterruptsAndWriteBackCaches(VOID);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_SLEEPCONTROLACCESS_H_

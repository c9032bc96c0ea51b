// SPDX-License-Identifier: BSD-2-Clause-Patent
// IA-32 implementation of the sleep control's last instructions; its ports are the wide port accesses.
#include "SleepControlAccess.h"

extern "C" VOID DisableInterruptsAndWriteBackCaches(VOID) { __asm__ __volatile__("cli; wbinvd" : : : "memory"); }

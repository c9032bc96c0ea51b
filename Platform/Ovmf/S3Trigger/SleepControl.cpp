// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SleepControl.h"

#include "../OvmfEvidence.h"
#include "AcpiTables.h"
#include "PlatformAccess.h"
#include "SleepControlAccess.h"

namespace {

// Counts PM-timer ticks in differences, so the 24-bit wrap does no harm.
VOID WaitOnPmTimer(UINT16 Port, UINT32 Seconds) {
  UINT64 Elapsed = 0;
  UINT32 Last = IoRead32(Port) & ACPI_PM_TIMER_MASK;
  while (Elapsed < (UINT64)Seconds * ACPI_PM_TIMER_HZ) {
    const UINT32 Now = IoRead32(Port) & ACPI_PM_TIMER_MASK;
    Elapsed += (Now - Last) & ACPI_PM_TIMER_MASK;
    Last = Now;
  }
}

}  // namespace

extern "C" VOID EnterSleepState(UINT16 Pm1aControlPort, UINT8 SleepType, UINT16 PmTimerPort, UINT32 Seconds) {
  const UINT16 Control = (UINT16)((IoRead16(Pm1aControlPort) & ~ACPI_PM1_CNT_SLP_TYP_MASK) |
                                  ((UINT32)SleepType << ACPI_PM1_CNT_SLP_TYP_SHIFT) | ACPI_PM1_CNT_SLP_EN);
  // Memory must hold everything before the caches lose power.
  DisableInterruptsAndWriteBackCaches();
  IoWrite8(OVMF_APM_STATUS_PORT, OVMF_SUSPEND_MARKER);
  IoWrite16(Pm1aControlPort, Control);
  WaitOnPmTimer(PmTimerPort, Seconds);
}

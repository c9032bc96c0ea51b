#include "SleepControl.h"

#include "../OvmfEvidence.h"
#include "AcpiTables.h"
#include "PlatformAccess.h"

namespace {

UINT16 In16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT32 In32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID Out16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port) : "memory");
}

// Counts PM-timer ticks in differences, so the 24-bit wrap does no harm.
VOID WaitOnPmTimer(UINT16 Port, UINT32 Seconds) {
  UINT64 Elapsed = 0;
  UINT32 Last = In32(Port) & ACPI_PM_TIMER_MASK;
  while (Elapsed < (UINT64)Seconds * ACPI_PM_TIMER_HZ) {
    const UINT32 Now = In32(Port) & ACPI_PM_TIMER_MASK;
    Elapsed += (Now - Last) & ACPI_PM_TIMER_MASK;
    Last = Now;
  }
}

}  // namespace

extern "C" VOID EnterSleepState(UINT16 Pm1aControlPort, UINT8 SleepType, UINT16 PmTimerPort, UINT32 Seconds) {
  const UINT16 Control = (UINT16)((In16(Pm1aControlPort) & ~ACPI_PM1_CNT_SLP_TYP_MASK) |
                                  ((UINT32)SleepType << ACPI_PM1_CNT_SLP_TYP_SHIFT) | ACPI_PM1_CNT_SLP_EN);
  // Memory must hold everything before the caches lose power.
  __asm__ __volatile__("cli; wbinvd" : : : "memory");
  IoWrite8(OVMF_APM_STATUS_PORT, OVMF_SUSPEND_MARKER);
  Out16(Pm1aControlPort, Control);
  WaitOnPmTimer(PmTimerPort, Seconds);
}

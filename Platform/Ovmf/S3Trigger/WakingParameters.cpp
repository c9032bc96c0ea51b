// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WakingParameters.h"

#include "AcpiLookup.h"
#include "Ich9/Ich9Registers.h"

// Derives the waking code's ports and sleep value from the FADT; both ports are checked before any
// write, so FALSE leaves *Parameters untouched.
extern "C" BOOLEAN FillWakingPorts(const ACPI_FADT_PREFIX *Fadt, UINT8 SleepType,
                                   WAKING_CODE_PARAMETERS *Parameters) {
  const UINT16 Control = Pm1aControlPort(Fadt);
  const UINT16 Event = Pm1aEventPort(Fadt);
  // The upper bound keeps Event + ICH9_SMI_ENABLE within 16 bits.
  if (Control == 0 || Event == 0 || Event > 0xFFFF - ICH9_SMI_ENABLE) {
    return FALSE;
  }
  Parameters->Pm1aControlPort = Control;
  Parameters->Pm1aStatusPort = Event;
  Parameters->SmiEnablePort = (UINT16)(Event + ICH9_SMI_ENABLE);
  // Sleep type 5 gives 0x1400 | 0x2000 = 0x3400.
  Parameters->SleepControl = (UINT16)(((UINT32)SleepType << ACPI_PM1_CNT_SLP_TYP_SHIFT) | ACPI_PM1_CNT_SLP_EN);
  return TRUE;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the trigger tells its waking code about the machine: the ports of the FADT's PM1a blocks, the chipset's
// SMI_EN behind them, and the sleep control value that enters S3. Pure logic over the FADT it is given.
#ifndef PLATFORM_OVMF_S3TRIGGER_WAKINGPARAMETERS_H_
#define PLATFORM_OVMF_S3TRIGGER_WAKINGPARAMETERS_H_

#include "AcpiTables.h"
#include "WakingCode.h"

extern "C" {
// Fills the ports and the sleep control of *Parameters (the other fields are left as they are): PM1a control
// and status from the FADT's PM1a control and event blocks, SMI_EN at the ICH9's offset from the power-management
// base (which the PM1a event block starts), SLP_TYP = SleepType with SLP_EN. FALSE when the FADT gives no PM1a
// control or event port in I/O space.
BOOLEAN FillWakingPorts(const ACPI_FADT_PREFIX *Fadt, UINT8 SleepType, WAKING_CODE_PARAMETERS *Parameters);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_WAKINGPARAMETERS_H_

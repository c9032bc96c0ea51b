// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WakeStatus.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccessWide.h"

extern "C" WAKE_STATUS ReadWakeStatus(UINT16 PmBase, UINT16 *Status) {
  *Status = IoRead16((UINT16)(PmBase + ICH9_PM1_STATUS));
  // Tested before the wake bit: a port nobody decodes typically reads 0xFFFF, which has that bit
  // set too and would pass for a wake.
  if ((*Status & ICH9_PM1_STATUS_RESERVED) != 0) {
    return WakeStatusImplausible;
  }
  return (*Status & ICH9_PM1_STATUS_WAKE) != 0 ? WakeInProgress : NoWake;
}

extern "C" BOOLEAN OsOwnsFixedHardware(UINT16 PmBase) {
  return (IoRead16((UINT16)(PmBase + ICH9_PM1_CONTROL)) & ICH9_PM1_CONTROL_SCI_ENABLE) != 0 ? TRUE : FALSE;
}

// No read-modify-write: writing back the ones read would clear those status bits too.
extern "C" VOID SpendWake(UINT16 PmBase) { IoWrite16((UINT16)(PmBase + ICH9_PM1_STATUS), ICH9_PM1_STATUS_WAKE); }

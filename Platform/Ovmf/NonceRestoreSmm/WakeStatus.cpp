// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WakeStatus.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccessWide.h"

extern "C" BOOLEAN WakeInProgress(UINT16 PmBase) {
  return (IoRead16((UINT16)(PmBase + ICH9_PM1_STATUS)) & ICH9_PM1_STATUS_WAKE) != 0 ? TRUE : FALSE;
}

// No read first: or-ing the bit into the value read would write back other 1s and clear those
// events too.
extern "C" VOID SpendWake(UINT16 PmBase) { IoWrite16((UINT16)(PmBase + ICH9_PM1_STATUS), ICH9_PM1_STATUS_WAKE); }

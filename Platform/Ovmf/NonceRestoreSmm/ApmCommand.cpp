// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ApmCommand.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccess.h"
#include "PlatformAccessWide.h"
#include "TarnvalePeim.h"

// Plain port access with no state kept here: the handler reads the command first and consumes it
// only on a match.
extern "C" UINT8 ReadApmCommand(VOID) { return IoRead8(SW_SMI_COMMAND_PORT); }

extern "C" VOID ConsumeApmCommand(UINT16 PmBase) {
  const UINT16 SmiEnable = (UINT16)(PmBase + ICH9_SMI_ENABLE);
  const UINT32 Enabled = IoRead32(SmiEnable);
  IoWrite32(SmiEnable, Enabled & ~ICH9_SMI_ENABLE_APMC);
  IoWrite8(SW_SMI_COMMAND_PORT, APM_COMMAND_NONE);
  // Writes back the saved value, so an APMC_EN that was already off stays off.
  IoWrite32(SmiEnable, Enabled);
}

extern "C" VOID DropApmCommand(VOID) { IoWrite8(SW_SMI_COMMAND_PORT, APM_COMMAND_NONE); }

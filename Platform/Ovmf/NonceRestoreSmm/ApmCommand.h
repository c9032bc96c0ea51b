// SPDX-License-Identifier: BSD-2-Clause-Patent
// The APM control port as the SMI handler sees it. The port keeps the last byte written to it, through SMIs
// and across S3, and this chipset says nowhere which SMI a write raised. So the handler consumes the command
// it acted on: it puts APM_COMMAND_NONE back into the port with APM SMIs switched off, so no SMI is raised,
// and a later SMI that finds the command byte again can only come from a new write (or from one the OS made
// with APM SMIs off; WakeStatus.h bounds what that can do). Called in SMM, one CPU at a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_APMCOMMAND_H_
#define PLATFORM_OVMF_NONCERESTORESMM_APMCOMMAND_H_

#include "PiBaseTypes.h"

// What a consumed port holds: the value this firmware itself writes for its own SMIs.
#define APM_COMMAND_NONE 0x00u

extern "C" {
// The byte the APM control port holds.
UINT8 ReadApmCommand(VOID);
// Clears APMC_EN in SMI_EN (PmBase + 0x30), writes APM_COMMAND_NONE to the APM control port, and puts
// SMI_EN back as it was: three port writes and one read, no SMI. Only while the firmware owns the PM block.
VOID ConsumeApmCommand(UINT16 PmBase);
// Writes APM_COMMAND_NONE to the APM control port and touches no PM register: for when the PM block cannot be
// trusted or is the OS's. With APM SMIs on, that raises one more SMI, which finds no command.
VOID DropApmCommand(VOID);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_APMCOMMAND_H_

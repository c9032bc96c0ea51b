// SPDX-License-Identifier: BSD-2-Clause-Patent
// The trigger's own lines on its debug port ("[s3-trigger] ..."), and its way out on failure.
#ifndef PLATFORM_OVMF_S3TRIGGER_TRIGGERREPORT_H_
#define PLATFORM_OVMF_S3TRIGGER_TRIGGERREPORT_H_

#include "PiBaseTypes.h"

extern "C" {
// Starts a line with the tag and Text; the line stays open for TriggerHex, TriggerEndLine ends it.
VOID TriggerLine(const CHAR8 *Text);
VOID TriggerText(const CHAR8 *Text);
VOID TriggerHex(UINT32 Value);
VOID TriggerDecimal(UINT32 Value);
VOID TriggerEndLine(VOID);
// Says why, ends the machine with the trigger's failure status, and never returns.
[[noreturn]] VOID TriggerFail(const CHAR8 *Reason);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_TRIGGERREPORT_H_

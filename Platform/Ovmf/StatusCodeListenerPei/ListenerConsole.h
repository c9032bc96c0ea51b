// SPDX-License-Identifier: BSD-2-Clause-Patent
// The listener's text output: bytes to its isa-debugcon port, which the host logs to a file.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERCONSOLE_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERCONSOLE_H_

#include "PiBaseTypes.h"

extern "C" {
VOID ListenerWrite(const CHAR8 *Text);
VOID ListenerWriteBytes(const CHAR8 *Text, UINTN Length);
VOID ListenerWriteHex(UINT32 Value);  // "0x" and eight upper-case digits
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_LISTENERCONSOLE_H_

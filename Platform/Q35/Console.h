// SPDX-License-Identifier: BSD-2-Clause-Patent
// Text on the debug console (port 0xE9), which the emulator appends to a file on the host.
#ifndef PLATFORM_Q35_CONSOLE_H_
#define PLATFORM_Q35_CONSOLE_H_

#include "PiBaseTypes.h"

VOID ConsoleWrite(const CHAR8 *Text);
VOID ConsoleWriteBytes(const CHAR8 *Text, UINTN Length);
VOID ConsoleHex(UINT64 Value, UINTN Digits);  // "0x" and Digits upper-case hex digits
VOID ConsoleDecimal(UINT32 Value);

#endif  // PLATFORM_Q35_CONSOLE_H_

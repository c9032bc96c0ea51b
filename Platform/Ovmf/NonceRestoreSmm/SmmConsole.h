// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM driver's text output, a build setting (TARNVALE_SMM_CONSOLE): SmmConsoleDebugcon.cpp sends the
// bytes to QEMU's isa-debugcon port 0x403, which only an emulator decodes; SmmConsoleNone.cpp drops them,
// for a platform that ships the driver. Lines are put together in a TEXT_BUFFER. Nothing secret goes here:
// the nonce only as its fingerprint. Called in SMM, one CPU at a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_

#include "PeiDispatcher/TextBuffer.h"

// Room for the longest line the driver writes.
#define SMM_LINE_CAPACITY 256u

extern "C" {
VOID SmmWrite(const CHAR8 *Text);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_

// The SMM driver's text output: bytes to its own isa-debugcon port, which the host logs to a file.
// Lines are put together in a TEXT_BUFFER. Nothing secret goes here: the nonce only as its fingerprint.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_

#include "PeiDispatcher/TextBuffer.h"

// Room for the longest line the driver writes.
#define SMM_LINE_CAPACITY 192u

extern "C" {
VOID SmmWrite(const CHAR8 *Text);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_SMMCONSOLE_H_

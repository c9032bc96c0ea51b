// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce's fingerprint as the console lines show it: "0x" and eight upper-case hex digits.
// Touches only the buffer.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_FINGERPRINTTEXT_H_
#define PLATFORM_OVMF_NONCERESTORESMM_FINGERPRINTTEXT_H_

#include "PeiDispatcher/TextBuffer.h"

extern "C" {
VOID TextAppendFingerprint(TEXT_BUFFER *Buffer, const UINT8 *Nonce);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_FINGERPRINTTEXT_H_

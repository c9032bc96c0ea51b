// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FingerprintText.h"

#include "NonceFingerprint.h"

namespace {

// Hashes the nonce and renders the 32-bit result at a fixed width, leading zeros kept, so only the
// hash reaches the buffer.
constexpr UINTN kDigits = 8;

}  // namespace

extern "C" VOID TextAppendFingerprint(TEXT_BUFFER *Buffer, const UINT8 *Nonce) {
  const UINT32 Fingerprint = NonceFingerprint(Nonce);
  CHAR8 Text[2 + kDigits + 1] = {'0', 'x'};
  for (UINTN Digit = 0; Digit < kDigits; ++Digit) {
    // Highest nibble first: Digit 0 shifts by 28, Digit 7 by 0.
    const UINT32 Nibble = (Fingerprint >> (4 * (kDigits - 1 - Digit))) & 0xFu;
    Text[2 + Digit] = (CHAR8)(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10);
  }
  TextAppend(Buffer, Text);
}

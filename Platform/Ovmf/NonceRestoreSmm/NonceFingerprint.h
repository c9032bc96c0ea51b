// SPDX-License-Identifier: BSD-2-Clause-Patent
// A short fingerprint of a nonce, for evidence: the nonce itself never goes to a port or a log. It is
// FNV-1a over the 16 bytes, 32 bits: enough to tell two nonces apart in a test, useless to rebuild one.
// The waking code computes the same function in real-mode assembly.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCEFINGERPRINT_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCEFINGERPRINT_H_

#include "NoncePage.h"

// Plain numbers: the assembly uses them too.
#define NONCE_FINGERPRINT_BASIS 0x811C9DC5
#define NONCE_FINGERPRINT_PRIME 0x01000193

inline UINT32 NonceFingerprint(const volatile UINT8 *Nonce) {
  UINT32 Hash = (UINT32)NONCE_FINGERPRINT_BASIS;
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    Hash = (Hash ^ Nonce[Index]) * (UINT32)NONCE_FINGERPRINT_PRIME;
  }
  return Hash;
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCEFINGERPRINT_H_

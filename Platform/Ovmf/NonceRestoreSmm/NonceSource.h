// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where the nonce comes from: RDRAND where CPUID reports it and it answers sanely, else a fallback from the
// time-stamp counter that only differs from boot to boot (no secret: a platform without RDRAND should take
// its nonce from a real entropy source, a TPM say). Reaches the processor only through NonceHardware.h;
// runs at the cold boot, single-threaded.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_

#include "NoncePage.h"

// RDRAND may come back empty-handed while its source reseeds; ten tries per word is the usual answer.
#define NONCE_RDRAND_TRIES 10u

extern "C" {
// Fills Nonce with NONCE_SIZE bytes and says honestly where all of them came from: RDRAND only when every
// word came from it (no word it did not get is ever used) and the words are not all equal; otherwise the
// whole nonce is the fallback's, and the source says why.
NONCE_SOURCE TakeNonce(UINT8 *Nonce);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_

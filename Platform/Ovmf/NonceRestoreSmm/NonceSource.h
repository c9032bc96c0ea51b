// Where the nonce comes from: RDRAND where CPUID reports it, else a fallback that only differs from boot
// to boot (the time-stamp counter, mixed). The fallback is no secret: a platform without RDRAND should
// take its nonce from a real entropy source (a TPM, say). IA-32 instructions; runs in SMM at the cold boot.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_

#include "NoncePage.h"

typedef enum : UINT32 {
  NonceFromRdrand,
  NonceFromTimeStampCounter,
} NONCE_SOURCE;

extern "C" {
// Fills Nonce with NONCE_SIZE bytes and says where they came from.
NONCE_SOURCE TakeNonce(UINT8 *Nonce);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCESOURCE_H_

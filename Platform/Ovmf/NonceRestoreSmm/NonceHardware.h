// SPDX-License-Identifier: BSD-2-Clause-Patent
// The three hardware steps the nonce is taken from, as a seam: IA-32 builds link Ia32NonceHardware.cpp, a
// host test links a fake. Each step is one instruction's worth; the retries and judgements are TakeNonce's.
// Touch nothing but the processor; called at the cold boot, single-threaded.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCEHARDWARE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCEHARDWARE_H_

#include "PiBaseTypes.h"

extern "C" {
// Whether CPUID.1:ECX reports RDRAND (bit 30).
BOOLEAN CpuReportsRdrand(VOID);
// One RDRAND: TRUE (the carry flag) when *Value holds a random word; on FALSE *Value is no value at all.
BOOLEAN RdrandAttempt(UINT32 *Value);
// The 64-bit time-stamp counter (RDTSC).
UINT64 ReadTimeStampCounter(VOID);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCEHARDWARE_H_

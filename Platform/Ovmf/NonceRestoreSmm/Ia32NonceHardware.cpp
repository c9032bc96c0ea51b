// SPDX-License-Identifier: BSD-2-Clause-Patent
// IA-32 implementation of the nonce hardware steps.
#include "NonceHardware.h"

namespace {

constexpr UINT32 kCpuidFeatures = 1;
constexpr UINT32 kCpuidEcxRdrand = 1u << 30;

}  // namespace

extern "C" BOOLEAN CpuReportsRdrand(VOID) {
  UINT32 Eax = kCpuidFeatures;
  UINT32 Ebx = 0;
  UINT32 Ecx = 0;
  UINT32 Edx = 0;
  __asm__ __volatile__("cpuid" : "+a"(Eax), "=b"(Ebx), "=c"(Ecx), "=d"(Edx));
  return (Ecx & kCpuidEcxRdrand) != 0 ? TRUE : FALSE;
}

extern "C" BOOLEAN RdrandAttempt(UINT32 *Value) {
  UINT8 Carry = 0;
  UINT32 Word = 0;
  __asm__ __volatile__("rdrand %0; setc %1" : "=r"(Word), "=qm"(Carry) : : "cc");
  *Value = Word;
  // cppcheck-suppress knownConditionTrueFalse ; the asm statement sets Carry, which cppcheck cannot see
  return Carry != 0 ? TRUE : FALSE;
}

extern "C" UINT64 ReadTimeStampCounter(VOID) {
  UINT32 Low = 0;
  UINT32 High = 0;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

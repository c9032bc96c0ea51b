#include "NonceSource.h"

namespace {

constexpr UINT32 kCpuidRdrand = 1u << 30;  // CPUID.1:ECX
// RDRAND may come back empty-handed while its source reseeds; a few retries are the usual answer.
constexpr UINTN kRdrandRetries = 10;
constexpr UINTN kWords = NONCE_SIZE / 4;

BOOLEAN CpuHasRdrand(VOID) {
  UINT32 Eax = 1;
  UINT32 Ebx = 0;
  UINT32 Ecx = 0;
  UINT32 Edx = 0;
  __asm__ __volatile__("cpuid" : "+a"(Eax), "=b"(Ebx), "=c"(Ecx), "=d"(Edx));
  return (Ecx & kCpuidRdrand) != 0 ? TRUE : FALSE;
}

BOOLEAN Rdrand32(UINT32 *Value) {
  for (UINTN Try = 0; Try < kRdrandRetries; ++Try) {
    UINT8 Ok = 0;
    UINT32 Word = 0;
    __asm__ __volatile__("rdrand %0; setc %1" : "=r"(Word), "=qm"(Ok) : : "cc");
    if (Ok != 0) {
      *Value = Word;
      return TRUE;
    }
  }
  return FALSE;
}

UINT64 ReadTimeStampCounter(VOID) {
  UINT32 Low = 0;
  UINT32 High = 0;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

// A 32-bit finaliser: every input bit moves every output bit.
UINT32 Mix32(UINT32 Value) {
  Value ^= Value >> 16;
  Value *= 0x85EBCA6Bu;
  Value ^= Value >> 13;
  Value *= 0xC2B2AE35u;
  Value ^= Value >> 16;
  return Value;
}

VOID StoreWord(UINT8 *Nonce, UINTN Word, UINT32 Value) {
  for (UINTN Byte = 0; Byte < 4; ++Byte) {
    Nonce[Word * 4 + Byte] = (UINT8)(Value >> (8 * Byte));
  }
}

}  // namespace

extern "C" NONCE_SOURCE TakeNonce(UINT8 *Nonce) {
  if (CpuHasRdrand()) {
    UINTN Word = 0;
    UINT32 Value = 0;
    while (Word < kWords && Rdrand32(&Value)) {
      StoreWord(Nonce, Word++, Value);
    }
    if (Word == kWords) {
      return NonceFromRdrand;
    }
  }
  UINT32 Chain = 0;
  for (UINTN Word = 0; Word < kWords; ++Word) {
    const UINT64 Tsc = ReadTimeStampCounter();
    Chain = Mix32(Chain ^ (UINT32)Tsc ^ Mix32((UINT32)(Tsc >> 32) + (UINT32)Word));
    StoreWord(Nonce, Word, Chain);
  }
  return NonceFromTimeStampCounter;
}

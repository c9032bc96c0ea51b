// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "NonceSource.h"

#include "NonceHardware.h"

namespace {

constexpr UINTN kWords = NONCE_SIZE / 4;

BOOLEAN RdrandWord(UINT32 *Value) {
  for (UINTN Try = 0; Try < NONCE_RDRAND_TRIES; ++Try) {
    if (RdrandAttempt(Value)) {
      return TRUE;
    }
  }
  return FALSE;
}

// A generator that has failed often goes on setting the carry flag while it returns one value (all ones,
// all zeros or another): four equal words are taken as that.
BOOLEAN LooksStuck(const UINT32 *Words) {
  for (UINTN Word = 1; Word < kWords; ++Word) {
    if (Words[Word] != Words[0]) {
      return FALSE;
    }
  }
  return TRUE;
}

NONCE_SOURCE FromRdrand(UINT32 *Words) {
  for (UINTN Word = 0; Word < kWords; ++Word) {
    if (!RdrandWord(&Words[Word])) {
      return NonceFromCounterRdrandFailed;
    }
  }
  return LooksStuck(Words) ? NonceFromCounterRdrandStuck : NonceFromRdrand;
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

// Both halves of the counter go into every word, so counters a few ticks apart, or apart only in the high
// half, give different nonces; the chain and the word number keep the words apart when the counter barely moves.
VOID FromTimeStampCounter(UINT32 *Words) {
  UINT32 Chain = 0;
  for (UINTN Word = 0; Word < kWords; ++Word) {
    const UINT64 Counter = ReadTimeStampCounter();
    Chain = Mix32(Chain ^ (UINT32)Counter ^ Mix32((UINT32)(Counter >> 32) + (UINT32)Word));
    Words[Word] = Chain;
  }
}

}  // namespace

extern "C" NONCE_SOURCE TakeNonce(UINT8 *Nonce) {
  UINT32 Words[kWords] = {};
  const NONCE_SOURCE Source = CpuReportsRdrand() ? FromRdrand(Words) : NonceFromCounterNoRdrand;
  if (Source != NonceFromRdrand) {
    FromTimeStampCounter(Words);
  }
  for (UINTN Byte = 0; Byte < NONCE_SIZE; ++Byte) {
    Nonce[Byte] = (UINT8)(Words[Byte / 4] >> (8 * (Byte % 4)));
  }
  volatile UINT32 *Kept = Words;
  for (UINTN Word = 0; Word < kWords; ++Word) {
    Kept[Word] = 0;
  }
  return Source;
}

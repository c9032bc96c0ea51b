// SPDX-License-Identifier: BSD-2-Clause-Patent
// TakeNonce over fake nonce hardware: RDRAND that answers, fails now and then, fails for one word, always
// fails or is stuck, and a counter that barely moves. The source it reports must say where every byte came from.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "FakeNonceHardware.h"
#include "Ovmf/NonceRestoreSmm/NonceSource.h"

namespace {

using Nonce = std::array<UINT8, NONCE_SIZE>;
using RdrandBehaviour = std::function<std::optional<UINT32>(unsigned Attempt)>;
using CounterBehaviour = std::function<UINT64(unsigned Read)>;

// The multiplier is odd, so modulo 2^32 each attempt gets a value of its own, and the nonce's
// bytes show exactly which attempts it was made from.
UINT32 Word(unsigned Attempt) { return 0x9E3779B9u * (Attempt + 1); }

// Lays each word out low byte first: byte 5 is Words[1] shifted right by 8. Words must hold at
// least four entries, so the caller handles the empty list itself.
Nonce FromWords(const std::vector<UINT32> &Words) {
  Nonce Bytes = {};
  for (unsigned Index = 0; Index < NONCE_SIZE; ++Index) {
    Bytes[Index] = static_cast<UINT8>(Words[Index / 4] >> (8 * (Index % 4)));
  }
  return Bytes;
}

std::array<UINT32, 4> WordsOf(const Nonce &Bytes) {
  std::array<UINT32, 4> Words = {};
  for (unsigned Index = 0; Index < NONCE_SIZE; ++Index) {
    // The cast comes before the shift because a UINT8 would be promoted to signed int, where a
    // byte of 0x80 or more shifted by 24 does not fit.
    Words[Index / 4] |= static_cast<UINT32>(Bytes[Index]) << (8 * (Index % 4));
  }
  return Words;
}

struct Taken {
  NONCE_SOURCE Source;
  Nonce Bytes;
  // Counts the tries for all words together, failed ones included.
  unsigned RdrandAttempts;
};

// TakeNonce is given only the buffer, so the fake has to exist and be configured before the call
// and stay alive until the attempts are read.
Taken Take(bool HasRdrand, const RdrandBehaviour &Rdrand, const CounterBehaviour &Counter) {
  FakeNonceHardware Hardware;
  Hardware.HasRdrand = HasRdrand;
  Hardware.Rdrand = Rdrand;
  Hardware.Counter = Counter;
  Nonce Bytes;
  // Gives the buffer known content, so a byte TakeNonce failed to write shows up as 0xEE and not
  // as whatever was on the stack.
  Bytes.fill(0xEE);
  const NONCE_SOURCE Source = TakeNonce(Bytes.data());
  return {Source, Bytes, Hardware.RdrandAttempts};
}

// Depends only on the number of the read, so separate runs see the same counter and their fallback
// nonces can be compared byte for byte.
UINT64 SomeCounter(unsigned Read) { return 0x000001A2B3C4D000ull + 41 * Read; }

// A word gets at most ten tries. With attempts 1 to 10 failing, the first word succeeds and the
// second gives up, 11 attempts in all; with only 1 to 9 failing, the second word comes from
// attempt 10 and the total is 13.
TEST(TakeNonce, UsesRdrandOnlyWhenEveryWordCameFromItAndOtherwiseSaysWhy) {
  const auto FailAt = [](std::set<unsigned> Failures) -> RdrandBehaviour {
    // Captured by value, since the returned function outlives FailAt's parameter.
    return [Failures](unsigned Attempt) {
      return Failures.count(Attempt) != 0 ? std::nullopt : std::optional<UINT32>(Word(Attempt));
    };
  };
  // The second word's tries: the first word is had at attempt 0.
  const std::set<unsigned> NineAfterTheFirst = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::set<unsigned> TenAfterTheFirst = NineAfterTheFirst;
  TenAfterTheFirst.insert(10);
  const auto Always = [](UINT32 Value) -> RdrandBehaviour {
    return [Value](unsigned) { return std::optional<UINT32>(Value); };
  };
  // Stuck means that all four words are equal, whatever their value: 7, 7, 7, 8 is still accepted.
  // It can be told only after the fourth word, hence 4 attempts in those cases.
  const struct {
    const char *What;
    bool HasRdrand;
    RdrandBehaviour Rdrand;
    NONCE_SOURCE Source;
    std::vector<UINT32> Words;  // the RDRAND words the nonce is made of; none: the fallback's nonce
    unsigned Attempts;
  } Cases[] = {
      {"answers every time", true, FailAt({}), NonceFromRdrand, {Word(0), Word(1), Word(2), Word(3)}, 4},
      {"fails now and then", true, FailAt({0, 2, 4, 6}), NonceFromRdrand, {Word(1), Word(3), Word(5), Word(7)}, 8},
      {"fails nine times for one word", true, FailAt(NineAfterTheFirst), NonceFromRdrand,
       {Word(0), Word(10), Word(11), Word(12)}, 13},
      {"fails ten times for one word", true, FailAt(TenAfterTheFirst), NonceFromCounterRdrandFailed, {}, 11},
      {"fails for the last word", true, FailAt({3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), NonceFromCounterRdrandFailed, {},
       13},
      {"always fails", true, [](unsigned) { return std::optional<UINT32>(); }, NonceFromCounterRdrandFailed, {}, 10},
      {"stuck at all ones", true, Always(0xFFFFFFFF), NonceFromCounterRdrandStuck, {}, 4},
      {"stuck at all zeros", true, Always(0), NonceFromCounterRdrandStuck, {}, 4},
      {"stuck at another value", true, Always(0x5A5A5A5A), NonceFromCounterRdrandStuck, {}, 4},
      {"three equal words, then another", true, [](unsigned Attempt) { return std::optional<UINT32>(Attempt < 3 ? 7 : 8); },
       NonceFromRdrand, {7, 7, 7, 8}, 4},
      {"not reported by CPUID", false, FailAt({}), NonceFromCounterNoRdrand, {}, 0},
  };
  // The reference nonce, taken with no RDRAND at all. A run that fails at the last word already
  // has three good words, and matching this reference proves that none of them was kept.
  const Taken Fallback = Take(false, FailAt({}), SomeCounter);
  for (const auto &Case : Cases) {
    const Taken Got = Take(Case.HasRdrand, Case.Rdrand, SomeCounter);
    EXPECT_EQ(Got.Source, Case.Source) << Case.What;
    EXPECT_EQ(Got.RdrandAttempts, Case.Attempts) << Case.What;
    if (Case.Words.empty()) {
      EXPECT_EQ(Got.Bytes, Fallback.Bytes) << Case.What << ": the whole nonce comes from the fallback";
    } else {
      EXPECT_EQ(Got.Bytes, FromWords(Case.Words)) << Case.What << ": only words RDRAND gave";
    }
  }
}

// Each case changes the counter in one small way and must change the nonce. The one with only the
// high half different fails if the fallback uses just the low 32 bits.
TEST(TakeNonce, TheFallbackTellsCountersAFewTicksApartAndUsesBothHalves) {
  // Gives the same value at every read, so a difference between two nonces can come only from the
  // value itself.
  const auto Fixed = [](UINT64 Value) -> CounterBehaviour { return [Value](unsigned) { return Value; }; };
  const auto None = [](unsigned) { return std::optional<UINT32>(); };
  const UINT64 Base = 0x00000123456789A0ull;
  const struct {
    const char *What;
    UINT64 Other;
  } Cases[] = {
      {"one tick later", Base + 1},
      {"three ticks later", Base + 3},
      {"the high half one more, the low half the same", Base + (1ull << 32)},
      {"the top bit different", Base ^ (1ull << 63)},
  };
  const Taken First = Take(false, None, Fixed(Base));
  for (const auto &Case : Cases) {
    EXPECT_NE(Take(false, None, Fixed(Case.Other)).Bytes, First.Bytes) << Case.What;
  }
  // A counter that does not move between its reads still gives four different words.
  const std::array<UINT32, 4> Words = WordsOf(First.Bytes);
  // A set drops duplicates, so a size of 4 means that no two words are equal. With a counter that
  // stands still, something other than its value has to set them apart.
  EXPECT_EQ(std::set<UINT32>(Words.begin(), Words.end()).size(), 4u);
}

}  // namespace

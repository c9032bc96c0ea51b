// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "StatusCodeReport.h"

namespace {

// Checks CopyMemory against memmove on identical patterned buffers, and ZeroMemory against a
// filled one. Comparing whole buffers rather than the copied range also catches stray writes. The
// largest offset plus the largest length is 80, so 16 of the 96 bytes always remain beyond the
// copy.
constexpr size_t kArena = 96;

std::array<UINT8, kArena> Pattern() {
  std::array<UINT8, kArena> Bytes{};
  for (size_t Index = 0; Index < kArena; ++Index) {
    // 7 is odd, so the 96 values stay distinct even after wrapping (index 37 gives 260, stored as
    // 4), and a byte copied from the wrong place cannot go unnoticed.
    Bytes[Index] = static_cast<UINT8>(Index * 7 + 1);
  }
  return Bytes;
}

// Every length 0-40 between every source and destination offset 0-40 of one buffer: disjoint,
// overlapping either way, equal, and all alignments, against memmove.
TEST(CopyMemory, MatchesMemmoveForAllOffsetsAndOverlaps) {
  for (size_t Length = 0; Length <= 40; ++Length) {
    for (size_t From = 0; From <= 40; ++From) {
      for (size_t To = 0; To <= 40; ++To) {
        std::array<UINT8, kArena> Actual = Pattern();
        std::array<UINT8, kArena> Expected = Pattern();
        std::memmove(Expected.data() + To, Expected.data() + From, Length);
        VOID *Result = CopyMemory(Actual.data() + To, Actual.data() + From, Length);
        ASSERT_EQ(Result, Actual.data() + To);
        ASSERT_EQ(Actual, Expected) << "length " << Length << " from " << From << " to " << To;
      }
    }
  }
}

// From 0 to 1, a plain forward copy would reread bytes it had just written and spread byte 0; from
// 1 to 0, a backward copy fails likewise. With 8 bytes, destination 7 shares one byte with the
// source and destination 8 shares none.
TEST(CopyMemory, NamedOverlaps) {
  struct Case {
    const char *Name;
    size_t From, To, Length;
  } const Cases[] = {
      {"destination one byte above source, 8 bytes", 0, 1, 8},
      {"destination one byte below source, 8 bytes", 1, 0, 8},
      {"last source byte is the first destination byte", 0, 7, 8},
      {"source ends right below destination", 0, 8, 8},
      {"same address copies nothing", 5, 5, 8},
      {"zero length", 3, 9, 0},
  };
  for (const Case &C : Cases) {
    std::array<UINT8, kArena> Actual = Pattern();
    std::array<UINT8, kArena> Expected = Pattern();
    std::memmove(Expected.data() + C.To, Expected.data() + C.From, C.Length);
    CopyMemory(Actual.data() + C.To, Actual.data() + C.From, C.Length);
    EXPECT_EQ(Actual, Expected) << C.Name;
  }
}

TEST(CopyMemory, TouchesNothingOutsideTheDestination) {
  std::array<UINT8, 32> Target{};
  Target.fill(0xEE);
  const std::array<UINT8, 7> Source = {1, 2, 3, 4, 5, 6, 7};
  CopyMemory(Target.data() + 3, Source.data(), Source.size());
  for (size_t Index = 0; Index < Target.size(); ++Index) {
    // Seven bytes from offset 3 cover 3 to 9. The fill 0xEE is not among the source values, so a
    // stray write on either side shows.
    const bool Inside = Index >= 3 && Index < 10;
    EXPECT_EQ(Target[Index], Inside ? Source[Index - 3] : 0xEE) << "byte " << Index;
  }
}

TEST(ZeroMemory, ClearsExactlyTheRange) {
  std::array<UINT8, 16> Bytes{};
  Bytes.fill(0xAB);
  EXPECT_EQ(ZeroMemory(Bytes.data() + 2, 5), Bytes.data() + 2);
  for (size_t Index = 0; Index < Bytes.size(); ++Index) {
    EXPECT_EQ(Bytes[Index], Index >= 2 && Index < 7 ? 0 : 0xAB) << "byte " << Index;
  }
}

}  // namespace

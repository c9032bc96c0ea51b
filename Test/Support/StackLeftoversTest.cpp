// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fixture behind the zeroing checks: a callee finds the leftovers in what it has not written.
#include "StackLeftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using tarnvale::test::kStackLeftover;
using tarnvale::test::LeaveStackLeftovers;

constexpr std::size_t kAreaSize = 600;  // a record and a status-code block, side by side

// Copies out a local it never writes; the empty asm makes the compiler take the bytes as they lie.
__attribute__((noinline)) void CopyUnwrittenLocal(std::array<std::uint8_t, kAreaSize> *Out) {
  std::uint8_t Area[kAreaSize];
  asm volatile("" : : "r"(Area) : "memory");
  std::memcpy(Out->data(), Area, sizeof(Area));
}

TEST(StackLeftovers, ACalleeFindsThemInItsUnwrittenLocals) {
  std::array<std::uint8_t, kAreaSize> Seen{};
  LeaveStackLeftovers();
  CopyUnwrittenLocal(&Seen);
  EXPECT_TRUE(std::all_of(Seen.begin(), Seen.end(), [](std::uint8_t B) { return B == kStackLeftover; }));
}

}  // namespace

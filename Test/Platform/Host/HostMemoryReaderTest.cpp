// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HostMemoryReader.h"

namespace {

const char kConstant[] = "constant";

TEST(HostMemoryReader, FollowsOnlyReadOnlySegments) {
  const DEBUG_MEMORY_READER Reader = tarnvale::host::HostConstantMemoryReader();
  char Buffer[16] = {};
  EXPECT_TRUE(Reader.Read(Reader.Context, reinterpret_cast<UINTN>(kConstant), Buffer, sizeof(kConstant)));
  EXPECT_STREQ(Buffer, "constant");

  char OnStack[] = "stack";
  auto OnHeap = std::make_unique<char[]>(8);
  EXPECT_FALSE(Reader.Read(Reader.Context, reinterpret_cast<UINTN>(OnStack), Buffer, 1));
  EXPECT_FALSE(Reader.Read(Reader.Context, reinterpret_cast<UINTN>(OnHeap.get()), Buffer, 1));
  EXPECT_FALSE(Reader.Read(Reader.Context, 0, Buffer, 1));
  EXPECT_FALSE(Reader.Read(Reader.Context, ~UINTN{0} - 2, Buffer, 8));  // wraps around
}

// Found by fuzzing the renderer: a forged %s pointer into constant memory read on past the end of
// one constant into the next, which AddressSanitizer took for an overflow.
TEST(HostMemoryReader, ReadsAcrossTheEndOfAConstantInsideItsSegment) {
  const DEBUG_MEMORY_READER Reader = tarnvale::host::HostConstantMemoryReader();
  char Buffer[64];
  const UINTN Address = reinterpret_cast<UINTN>(kConstant);
  if (tarnvale::host::HostAddressRangeIsConstant(Address, sizeof(Buffer))) {
    EXPECT_TRUE(Reader.Read(Reader.Context, Address, Buffer, sizeof(Buffer)));
    EXPECT_EQ(std::string(Buffer), "constant");
  } else {
    GTEST_SKIP() << "the constant lies too near its segment's end for this layout";
  }
}

}  // namespace

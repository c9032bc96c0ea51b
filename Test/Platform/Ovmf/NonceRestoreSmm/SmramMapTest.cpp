// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <vector>

#include "Ovmf/NonceRestoreSmm/SmramMap.h"

namespace {

// Checks how an SMRAM map is built from firmware descriptors and how it answers whether a range
// lies outside all of SMRAM or wholly inside one range. Range makes a descriptor whose physical
// start is 4 GiB above its processor start, so code that reads the wrong field gets a wrong
// address. MapOf builds through SmramMapFromDescriptors itself, so the tests of the two queries
// rely on it too. Both queries answer false for an empty range.
EFI_SMRAM_DESCRIPTOR Range(UINT64 Start, UINT64 Size) { return {Start + 0x100000000ull, Start, Size, 0}; }

SMRAM_MAP MapOf(const std::vector<EFI_SMRAM_DESCRIPTOR> &Ranges) {
  // The check below is an EXPECT because ASSERT returns without a value, which a function with a
  // result does not allow. After a failure the test goes on with whatever map it got.
  SMRAM_MAP Map;
  EXPECT_EQ(SmramMapFromDescriptors(Ranges.data(), Ranges.size(), &Map), SmramMapOk);
  return Map;
}

TEST(SmramMapFromDescriptors, TakesWhereTheProcessorSeesEachRange) {
  const SMRAM_MAP Map = MapOf({Range(0x1F000000, 0x1000), Range(0x30000, 0x10000)});
  ASSERT_EQ(Map.Count, 2u);
  EXPECT_EQ(Map.Ranges[0].Start, 0x1F000000u);  // CpuStart, not PhysicalStart
  EXPECT_EQ(Map.Ranges[1].Size, 0x10000u);
}

TEST(SmramMapFromDescriptors, RefusesMapsItCannotVouchFor) {
  const std::vector<EFI_SMRAM_DESCRIPTOR> Nine(9, Range(0x1F000000, 0x1000));
  const struct {
    const char *What;
    std::vector<EFI_SMRAM_DESCRIPTOR> Ranges;
    SMRAM_MAP_RESULT Result;
  } Cases[] = {
      {"no range", {}, SmramMapEmpty},
      {"more ranges than kept", Nine, SmramMapTooMany},
      {"a range of size 0", {Range(0x1F000000, 0x1000), Range(0x30000, 0)}, SmramMapBadRange},
      {"a range past the end of memory", {Range(0xFFFFFFFFFFFFF000ull, 0x2000)}, SmramMapBadRange},
  };
  for (const auto &Case : Cases) {
    SMRAM_MAP Map;
    // A stale count, so that a refusal which merely returns without resetting the map is caught.
    Map.Count = 5;
    EXPECT_EQ(SmramMapFromDescriptors(Case.Ranges.data(), Case.Ranges.size(), &Map), Case.Result) << Case.What;
    EXPECT_EQ(Map.Count, 0u) << Case.What << ": a refused map is left empty";
  }
  SMRAM_MAP Map;
  // A null list counts as empty even when the count says 1.
  EXPECT_EQ(SmramMapFromDescriptors(nullptr, 1, &Map), SmramMapEmpty);
  EXPECT_EQ(SmramMapFromDescriptors(Nine.data(), 8, &Map), SmramMapOk) << "exactly the capacity";
  // The end, 0xFFFFFFFFFFFFF000 + 0x1000, wraps to exactly 0 and must still be accepted, while
  // size 0x2000 above is refused. The temporary vector lives until the call has returned.
  EXPECT_EQ(SmramMapFromDescriptors(std::vector<EFI_SMRAM_DESCRIPTOR>{Range(0xFFFFFFFFFFFFF000ull, 0x1000)}.data(), 1,
                                    &Map),
            SmramMapOk)
      << "a range that ends exactly at the top of memory";
}

// SMRAM here is 0x30000 to 0x3FFFF and 0x1F000000 to 0x1FFFFFFF. A page at 0x2F000 ends at 0x2FFFF
// and is outside; moved up by one byte, it ends on 0x30000 and is not. The 4 GiB limit works the
// same way: 0xFFFFF000 with length 0x1001 goes one byte too far.
TEST(SmramMapExcludes, IsTrueOnlyForARangeThatSharesNoByteWithSmramAndLiesBelow4GiB) {
  const SMRAM_MAP Map = MapOf({Range(0x1F000000, 0x1000000), Range(0x30000, 0x10000)});
  const struct {
    const char *What;
    UINT64 Address;
    UINT64 Length;
    BOOLEAN Outside;
  } Cases[] = {
      {"a page below both", 0x9F000, 0x1000, TRUE},
      {"ends just before the low range", 0x2F000, 0x1000, TRUE},
      {"starts just after the low range", 0x40000, 0x1000, TRUE},
      {"starts just after the high range", 0x20000000, 0x1000, TRUE},
      {"the last byte below 4 GiB", 0xFFFFFFFF, 1, TRUE},
      {"its last byte is SMRAM's first", 0x2F001, 0x1000, FALSE},
      {"its first byte is SMRAM's last", 0x3FFFF, 0x1000, FALSE},
      {"inside", 0x1F800000, 0x1000, FALSE},
      {"around a whole range", 0x20000, 0x30000, FALSE},
      {"in the second range only", 0x31000, 0x10, FALSE},
      {"empty", 0x9F000, 0, FALSE},
      {"past 4 GiB", 0xFFFFF000, 0x1001, FALSE},
      {"wraps the address space", 0xFFFFFFFFFFFFF000ull, 0x2000, FALSE},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(SmramMapExcludes(&Map, Case.Address, Case.Length), Case.Outside) << Case.What;
  }
  const SMRAM_MAP Empty = {};
  EXPECT_FALSE(SmramMapExcludes(&Empty, 0x9F000, 0x1000)) << "with no map, nothing is known to lie outside SMRAM";
}

// The two ranges touch at 0x20000000 but are not merged, so two bytes from 0x1FFFFFFF are not
// contained although both are SMRAM. The answer errs towards false.
TEST(SmramMapContains, IsTrueOnlyForARangeWhollyInsideOneRange) {
  const SMRAM_MAP Map = MapOf({Range(0x1F000000, 0x1000000), Range(0x20000000, 0x1000)});
  EXPECT_TRUE(SmramMapContains(&Map, 0x1F000000, 0x1000000)) << "the whole range";
  EXPECT_TRUE(SmramMapContains(&Map, 0x1FFFFFFF, 1)) << "its last byte";
  EXPECT_FALSE(SmramMapContains(&Map, 0x1FFFFFFF, 2)) << "across two ranges that touch";
  EXPECT_FALSE(SmramMapContains(&Map, 0x1EFFFFFF, 2)) << "starting before";
  EXPECT_FALSE(SmramMapContains(&Map, 0x1F000000, 0)) << "empty";
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include "HobListBuilder.h"
#include "Ovmf/StatusCodeListenerPei/HobListRanges.h"

namespace {

struct RangeCase {
  const char *What;
  UINT64 Address;
  UINT64 Length;
  bool Described;
};

TEST(HobListDescribes, VouchesOnlyForVolumesAndAllocations) {
  HobListBuilder List;
  List.Resource(0, 0x10000000);  // all of RAM: it exists, but nothing is said to be there
  List.Fv(EFI_HOB_TYPE_FV, 0x820000, 0xE0000);
  List.Fv(EFI_HOB_TYPE_FV2, 0x900000, 0x1000);
  List.Fv(EFI_HOB_TYPE_FV3, 0xA00000, 0x1000);
  List.Allocation(0x1EF3F000, 0x2000);
  List.End();
  const RangeCase Cases[] = {
      {"start of the PEI volume", 0x820000, 16, true},
      {"last byte of the PEI volume", 0x8FFFFF, 1, true},
      {"crosses the volume's end", 0x8FFFF8, 16, false},
      {"just before the volume", 0x81FFFF, 1, false},
      {"FV2", 0x900010, 8, true},
      {"FV3", 0xA00FFF, 1, true},
      {"a relocated image", 0x1EF40FF0, 16, true},
      {"past the allocation", 0x1EF41000, 1, false},
      {"RAM that only a resource descriptor covers", 0x100000, 1, false},
      {"no bytes", 0x820000, 0, false},
      {"wraps around", ~0ull - 3, 8, false},
  };
  for (const RangeCase &Case : Cases) {
    EXPECT_EQ(HobListDescribes(List.Start(), Case.Address, Case.Length), Case.Described) << Case.What;
  }
  EXPECT_FALSE(HobListDescribes(nullptr, 0x820000, 1));
}

TEST(HobListDescribes, StopsAtTheEndAndAtABrokenHob) {
  HobListBuilder Ended;
  Ended.End();
  Ended.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);  // after the end: not part of the list
  EXPECT_FALSE(HobListDescribes(Ended.Start(), 0x820000, 1));

  HobListBuilder Broken;
  Broken.Header(EFI_HOB_TYPE_CPU, 0);  // a zero length would loop forever if followed
  Broken.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Broken.End();
  EXPECT_FALSE(HobListDescribes(Broken.Start(), 0x820000, 1));

  HobListBuilder Short;  // an FV HOB too short for its fields describes nothing, the walk goes on
  Short.Header(EFI_HOB_TYPE_FV, sizeof(EFI_HOB_GENERIC_HEADER));
  Short.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Short.End();
  EXPECT_TRUE(HobListDescribes(Short.Start(), 0x820000, 1));
  EXPECT_FALSE(HobListDescribes(Short.Start(), 0x0, 1));

  HobListBuilder Endless;  // no end HOB within the cap
  for (UINTN Index = 0; Index <= HOB_READER_MAX_HOBS; ++Index) {
    Endless.Header(EFI_HOB_TYPE_UNUSED, sizeof(EFI_HOB_GENERIC_HEADER));
  }
  Endless.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Endless.End();
  EXPECT_FALSE(HobListDescribes(Endless.Start(), 0x820000, 1));
}

TEST(HobListDescribes, ReachesOnlyWhatThisWidthCanAddress) {
  HobListBuilder List;
  List.Fv(EFI_HOB_TYPE_FV, 0x100000000ull, 0x1000);
  List.End();
  EXPECT_EQ(HobListDescribes(List.Start(), 0x100000010ull, 4), sizeof(UINTN) == 8);
}

}  // namespace

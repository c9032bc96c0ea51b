/*
 * Checks that a range counts as described only when a single firmware volume or memory allocation
 * HOB holds all of it, and that the reader built on that answer copies such bytes and no others.
 * The tests lay out a HOB list in memory and pass its start either to HobListDescribes or, as the
 * opaque context, to HobMemoryRead. The last test hands that reader to RenderDebugRecord, so the
 * list decides which string arguments get printed. A list has to be finished before its start is
 * taken, because appending can move its storage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "Ovmf/StatusCodeListenerPei/HobMemoryReader.h"

namespace {

// A HOB list built in 8-byte words, as PEI lays it out.
class HobList {
 public:
  template <typename Hob>
  void Add(const Hob &H) {
    // Sizes round up to whole words, 24 bytes to three, and the resize zeroes any padding after
    // the copied structure.
    const size_t Words = (sizeof(H) + 7) / 8;
    const size_t At = Words_.size();
    Words_.resize(At + Words, 0);
    std::memcpy(&Words_[At], &H, sizeof(H));
  }
  void Fv(UINT16 Type, UINT64 Base, UINT64 Length) {
    Add(EFI_HOB_FIRMWARE_VOLUME{{Type, sizeof(EFI_HOB_FIRMWARE_VOLUME), 0}, Base, Length});
  }
  void Allocation(UINT64 Base, UINT64 Length) {
    EFI_HOB_MEMORY_ALLOCATION Hob = {};
    Hob.Header = {EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(Hob), 0};
    Hob.AllocDescriptor.MemoryBaseAddress = Base;
    Hob.AllocDescriptor.MemoryLength = Length;
    Add(Hob);
  }
  void Resource(UINT64 Base, UINT64 Length) {
    EFI_HOB_RESOURCE_DESCRIPTOR Hob = {};
    Hob.Header = {EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(Hob), 0};
    Hob.PhysicalStart = Base;
    Hob.ResourceLength = Length;
    Add(Hob);
  }
  void End() { Add(EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0}); }
  const VOID *Start() const { return Words_.data(); }

 private:
  std::vector<UINT64> Words_;
};

struct RangeCase {
  const char *What;
  UINT64 Address;
  UINT64 Length;
  bool Described;
};

TEST(HobListDescribes, VouchesOnlyForVolumesAndAllocations) {
  HobList List;
  List.Resource(0, 0x10000000);  // all of RAM: describes memory, but nothing put there
  List.Fv(EFI_HOB_TYPE_FV, 0x820000, 0xE0000);
  List.Fv(EFI_HOB_TYPE_FV2, 0x900000, 0x1000);
  List.Fv(EFI_HOB_TYPE_FV3, 0xA00000, 0x1000);
  List.Allocation(0x1EF3F000, 0x2000);
  List.End();
  // The first volume ends at 0x820000 + 0xE0000 = 0x900000, where the FV2 volume begins. The
  // crossing range, 0x8FFFF8 to 0x900008, is thus covered by the two together and still refused:
  // one HOB must hold it whole. The relocated image ends exactly at the allocation's end,
  // 0x1EF41000. In the wrapping case address plus length comes to 4, which a plain comparison of
  // end addresses could accept.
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
  HobList Ended;
  Ended.End();
  Ended.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);  // after the end: not part of the list
  EXPECT_FALSE(HobListDescribes(Ended.Start(), 0x820000, 1));

  HobList Broken;
  Broken.Add(EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_CPU, 0, 0});  // would loop forever if followed
  // A sound volume behind the broken HOB: only a walk that stopped there answers false.
  Broken.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Broken.End();
  EXPECT_FALSE(HobListDescribes(Broken.Start(), 0x820000, 1));

  HobList Short;  // an FV HOB too short to hold its fields describes nothing
  Short.Add(EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_FV, sizeof(EFI_HOB_GENERIC_HEADER), 0});
  Short.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Short.End();
  // True here shows that the walk stepped over the short HOB by its own length of 8 and reached
  // the good one.
  EXPECT_TRUE(HobListDescribes(Short.Start(), 0x820000, 1));
  EXPECT_FALSE(HobListDescribes(Short.Start(), 0x0, 1));

  HobList Endless;  // no end HOB within the cap
  // The <= adds one HOB more than the cap, so the volume lies beyond it however the last step is
  // counted.
  for (UINTN Index = 0; Index <= HOB_READER_MAX_HOBS; ++Index) {
    Endless.Add(EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_UNUSED, sizeof(EFI_HOB_GENERIC_HEADER), 0});
  }
  Endless.Fv(EFI_HOB_TYPE_FV, 0x820000, 0x1000);
  Endless.End();
  EXPECT_FALSE(HobListDescribes(Endless.Start(), 0x820000, 1));
}

TEST(HobListDescribes, ReachesOnlyWhatThisWidthCanAddress) {
  HobList List;
  // The volume starts at 4 GiB, out of reach of a 32-bit UINTN, so the expected answer depends on
  // the build.
  List.Fv(EFI_HOB_TYPE_FV, 0x100000000ull, 0x1000);
  List.End();
  EXPECT_EQ(HobListDescribes(List.Start(), 0x100000010ull, 4), sizeof(UINTN) == 8);
}

TEST(HobMemoryRead, CopiesDescribedBytesAndNothingElse) {
  static const char Image[] = "TarnvaleInit";
  const char Elsewhere[] = "on the stack";
  HobList List;
  // sizeof counts the terminator, so 13 bytes are described.
  List.Allocation(reinterpret_cast<UINTN>(Image), sizeof(Image));
  List.End();
  VOID *Context = const_cast<VOID *>(List.Start());

  char Buffer[sizeof(Image)] = {};
  EXPECT_TRUE(HobMemoryRead(Context, reinterpret_cast<UINTN>(Image), Buffer, sizeof(Image)));
  EXPECT_STREQ(Buffer, Image);

  std::memset(Buffer, 'z', sizeof(Buffer));
  // Twelve of these 13 bytes are described and the last is not; the read must fail whole rather
  // than copy a part.
  EXPECT_FALSE(HobMemoryRead(Context, reinterpret_cast<UINTN>(Image) + 1, Buffer, sizeof(Image)));
  EXPECT_FALSE(HobMemoryRead(Context, reinterpret_cast<UINTN>(Elsewhere), Buffer, 4));
  EXPECT_FALSE(HobMemoryRead(nullptr, reinterpret_cast<UINTN>(Image), Buffer, 4));
  // One check covers all the refusals above, since the buffer was filled with z before the first
  // of them.
  EXPECT_EQ(std::string(Buffer, sizeof(Buffer)), std::string(sizeof(Buffer), 'z')) << "a refused read wrote";
}

// Through the renderer, as the listener uses it: the module's string prints, others do not.
TEST(HobMemoryRead, LetsTheRendererFollowOnlyDescribedStrings) {
  static const char Name[] = "TarnvaleInit";
  const char Local[] = "local";
  HobList List;
  List.Fv(EFI_HOB_TYPE_FV, reinterpret_cast<UINTN>(Name), sizeof(Name));
  List.End();
  // Seven bytes for the format: six characters and its terminator.
  std::vector<UINT8> Record(DEBUG_RECORD_FORMAT_OFFSET + 7, 0);
  const UINTN Slots[2] = {reinterpret_cast<UINTN>(Name), reinterpret_cast<UINTN>(Local)};
  std::memcpy(&Record[4], Slots, sizeof(Slots));
  std::memcpy(&Record[DEBUG_RECORD_FORMAT_OFFSET], "%a %a\n", 7);
  const DEBUG_MEMORY_READER Reader = {HobMemoryRead, const_cast<VOID *>(List.Start())};
  char Text[128];
  RenderDebugRecord(Record.data(), Record.size(), &Reader, Text, sizeof(Text));
  // Compares the beginning only, because the stack address printed after 0x differs from run to
  // run.
  EXPECT_EQ(std::string(Text).rfind("TarnvaleInit <unreadable 0x", 0), 0u) << Text;
}

}  // namespace

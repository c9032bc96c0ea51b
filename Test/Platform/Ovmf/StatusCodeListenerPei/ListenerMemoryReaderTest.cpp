// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "HobListBuilder.h"
#include "Ovmf/StatusCodeListenerPei/ListenerMemoryReader.h"

namespace {

TEST(ListenerMemoryRead, CopiesVouchedBytesAndNothingElse) {
  static const char Image[] = "TarnvaleInit";
  const char Elsewhere[] = "on the stack";
  HobListBuilder List;
  List.Allocation(reinterpret_cast<UINTN>(Image), sizeof(Image));
  List.End();
  // The second member stays null, so the HOB list alone can vouch.
  LISTENER_MEMORY Memory = {List.Start(), nullptr};

  char Buffer[sizeof(Image)] = {};
  EXPECT_TRUE(ListenerMemoryRead(&Memory, reinterpret_cast<UINTN>(Image), Buffer, sizeof(Image)));
  EXPECT_STREQ(Buffer, Image);

  std::memset(Buffer, 'z', sizeof(Buffer));
  // Shifted by one, the range runs a single byte past the allocation and is refused as a whole.
  EXPECT_FALSE(ListenerMemoryRead(&Memory, reinterpret_cast<UINTN>(Image) + 1, Buffer, sizeof(Image)));
  EXPECT_FALSE(ListenerMemoryRead(&Memory, reinterpret_cast<UINTN>(Elsewhere), Buffer, 4));
  // With neither source present nothing is readable, and a null context is refused in the same
  // way.
  LISTENER_MEMORY Nothing = {nullptr, nullptr};
  EXPECT_FALSE(ListenerMemoryRead(&Nothing, reinterpret_cast<UINTN>(Image), Buffer, 4));
  EXPECT_FALSE(ListenerMemoryRead(nullptr, reinterpret_cast<UINTN>(Image), Buffer, 4));
  // The buffer still holds its fill after every refusal above, so none of them copied part of a
  // range before failing.
  EXPECT_EQ(std::string(Buffer, sizeof(Buffer)), std::string(sizeof(Buffer), 'z')) << "a refused read wrote";
}

// Through the renderer, as the listener uses it: the module's string prints, others do not.
TEST(ListenerMemoryRead, LetsTheRendererFollowOnlyVouchedStrings) {
  static const char Name[] = "TarnvaleInit";
  const char Local[] = "local";
  HobListBuilder List;
  List.Fv(EFI_HOB_TYPE_FV, reinterpret_cast<UINTN>(Name), sizeof(Name));
  List.End();
  std::vector<UINT8> Record(DEBUG_RECORD_FORMAT_OFFSET + 7, 0);
  // The first string lies in the volume described above and the second on the stack, which no HOB
  // covers. The renderer must print one and put a placeholder for the other within the same
  // record.
  const UINTN Slots[2] = {reinterpret_cast<UINTN>(Name), reinterpret_cast<UINTN>(Local)};
  std::memcpy(&Record[DEBUG_RECORD_ARGUMENTS_OFFSET], Slots, sizeof(Slots));
  std::memcpy(&Record[DEBUG_RECORD_FORMAT_OFFSET], "%a %a\n", 7);
  LISTENER_MEMORY Memory = {List.Start(), nullptr};
  const DEBUG_MEMORY_READER Reader = {ListenerMemoryRead, &Memory};
  char Text[128];
  RenderDebugRecord(Record.data(), Record.size(), &Reader, Text, sizeof(Text));
  // Tests for a prefix, since the address that follows varies between runs.
  EXPECT_EQ(std::string(Text).rfind("TarnvaleInit <unreadable 0x", 0), 0u) << Text;
}

}  // namespace

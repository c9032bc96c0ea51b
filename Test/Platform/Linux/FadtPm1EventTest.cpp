// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PM1a event port from the FADT: the 64-bit block when the table holds it and it is a non-zero I/O address,
// else the 32-bit one; a table too short for either, or with no I/O port, refused.
#include <gtest/gtest.h>

#include <string>

#include "FadtPm1Event.h"
#include "FakeGuest.h"

namespace tarnvale::test {
namespace {

// Builds tables with Fadt, hands their bytes to FindPm1aEventPort and compares the port or the
// refusal text with the expected one. PortOf gathers the call's return value and both of its
// out-parameters into one Found, so a test reads a single value. The table lengths sit on the
// edges where a block just fits or just does not.
struct Found {
  bool Ok;
  uint16_t Port;
  std::string Reason;
};

Found PortOf(const std::string &Table) {
  Found Result = {false, 0, {}};
  os_side::TextLine Reason;
  Result.Ok = os_side::FindPm1aEventPort(reinterpret_cast<const uint8_t *>(Table.data()), Table.size(),
                                         &Result.Port, &Reason);
  Result.Reason = Reason.Text;
  return Result;
}

// Fadt puts the 8-byte X address at offset 152, so it ends at byte 160: a length of 160 keeps it
// and gives 0x640, while 159 loses its last byte and gives 0x600. The 32-bit block at offset 56
// ends at byte 60 in the same way.
TEST(FadtPm1Event, TakesTheRightBlock) {
  const struct {
    const char *What;
    std::string Table;
    uint16_t Port;
  } Cases[] = {
      {"X block in I/O space", Fadt(244, 0x600, 1, 0x640), 0x640},
      {"X block zero", Fadt(244, 0x600, 1, 0), 0x600},
      {"X block in memory space", Fadt(244, 0x600, 0, 0xFED00000), 0x600},
      {"a table that ends just after the X block", Fadt(160, 0x600, 1, 0x640), 0x640},
      {"a table that ends one byte short of the X block's end", Fadt(159, 0x600, 1, 0x640), 0x600},
      {"an ACPI 1.0 table", Fadt(116, 0x600, 0, 0), 0x600},
      {"a table that ends just after PM1a_EVT_BLK", Fadt(60, 0x600, 0, 0), 0x600},
  };
  for (const auto &Case : Cases) {
    const Found Result = PortOf(Case.Table);
    EXPECT_TRUE(Result.Ok) << Case.What << ": " << Result.Reason;
    EXPECT_EQ(Result.Port, Case.Port) << Case.What;
  }
}

TEST(FadtPm1Event, AFileLongerThanItsTableReadsOnlyTheTable) {
  // The string keeps all its 244 bytes, but a stated length of 116 ends before offset 148, so the
  // 0x640 still present further on must be ignored.
  std::string Table = Fadt(244, 0x600, 1, 0x640);
  Table.replace(4, 4, std::string("\x74\x00\x00\x00", 4));  // the header says 116 bytes
  EXPECT_EQ(PortOf(Table).Port, 0x600);
}

// The last case holds a good 32-bit block, 0x600, yet is refused: a non-zero X address in I/O
// space is chosen first and then fails the range, as 0x10000 is one past the highest 16-bit port.
TEST(FadtPm1Event, RefusesWhatNamesNoPort) {
  const struct {
    const char *What;
    std::string Table;
    const char *Reason;
  } Cases[] = {
      {"cut short", Fadt(59, 0x600, 0, 0), "the FADT is 59 bytes, too short for PM1a_EVT_BLK"},
      {"shorter than a header", std::string("FACP", 4), "the FADT is 0 bytes, too short for PM1a_EVT_BLK"},
      {"no block at all", Fadt(244, 0, 1, 0), "the FADT's PM1a event block 0x0 is not an I/O port"},
      {"an I/O address past the ports", Fadt(244, 0x600, 1, 0x10000),
       "the FADT's PM1a event block 0x10000 is not an I/O port"},
  };
  for (const auto &Case : Cases) {
    const Found Result = PortOf(Case.Table);
    EXPECT_FALSE(Result.Ok) << Case.What;
    EXPECT_EQ(Result.Reason, Case.Reason) << Case.What;
  }
}

}  // namespace
}  // namespace tarnvale::test

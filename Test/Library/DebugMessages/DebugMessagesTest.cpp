// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>
#include <stdarg.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CapturedDebugRecords.h"
#include "DebugOutput.h"
#include "SimulatedMachine.h"
#include "StackLeftovers.h"

namespace {

using tarnvale::host::Event;
using tarnvale::host::EventKind;
using tarnvale::host::MachineConfig;
using tarnvale::host::SimulatedMachine;
using tarnvale::test::CapturedDebugRecords;
using tarnvale::test::LeaveStackLeftovers;

// Pointer-sized arguments take UINTN-wide slots (4 bytes on IA-32), everything else the IA-32 width.
constexpr size_t kPointerSlot = sizeof(VOID *);
// %r takes a slot as wide as EFI_STATUS, so the expected layout follows the build's width instead
// of assuming one.
constexpr size_t kStatusSlot = sizeof(EFI_STATUS);

// One port access reduced to what the tests compare. The defaulted equality lets whole sequences
// be compared at once, so order, direction, port and value must all match.
struct PortAccess {
  bool Write;
  UINT16 Port;
  UINT8 Value;
  bool operator==(const PortAccess &) const = default;
};

// Keeps port reads and writes in log order and drops other event kinds, so the counts and
// sequences below cover port traffic only.
std::vector<PortAccess> PortAccesses(const tarnvale::host::EventLog &Log) {
  std::vector<PortAccess> Accesses;
  for (const Event &E : Log) {
    if (E.Kind == EventKind::PortRead || E.Kind == EventKind::PortWrite) {
      Accesses.push_back({E.Kind == EventKind::PortWrite, E.Port, E.Value});
    }
  }
  return Accesses;
}

// The record list is static and outlives a test. GoogleTest builds a new fixture for each test, so
// clearing in the constructor keeps one test's records out of the next.
class DebugMessagesTest : public ::testing::Test {
 protected:
  DebugMessagesTest() { CapturedDebugRecords().clear(); }
  // Mask matters only in mode 9, so tests of the other modes can leave it 0.
  static MachineConfig Config(UINT8 Mode, UINT32 Mask = 0) {
    MachineConfig C;
    C.DebugMode = Mode;
    C.DebugMask = Mask;
    C.CmosIndex = 0x5A;  // a saved index that every sequence must put back
    return C;
  }
};

// The mode table, written out independently of the module's.
UINT32 ExpectedMask(unsigned Mode, UINT32 Custom) {
  switch (Mode) {
    case 1: return 0x80000000u;
    case 2: return 0x80000046u;
    case 3: return 0x80004046u;
    case 9: return Custom;
    case 10: return 0x804041CEu;
    default: return 0;
  }
}

// The custom mask stays 0x40, which ExpectedMask applies to mode 9 alone. For mode 2 the expected
// mask 0x80000046 has bits 1, 2, 6 and 31 set, so those four levels must be enabled and the other
// 28 must not.
TEST_F(DebugMessagesTest, EveryModeAgainstEverySingleBitLevelAndZero) {
  for (unsigned Mode = 0; Mode <= 255; ++Mode) {
    SimulatedMachine Machine(Config(static_cast<UINT8>(Mode), 0x00000040));
    EXPECT_FALSE(DebugLevelEnabled(0)) << "mode " << Mode;
    for (unsigned Bit = 0; Bit < 32; ++Bit) {
      const UINT32 Level = 1u << Bit;
      const bool Expected = (ExpectedMask(Mode, 0x40) & Level) != 0;
      ASSERT_EQ(DebugLevelEnabled(Level) != 0, Expected) << "mode " << Mode << " level " << std::hex << Level;
    }
  }
}

// Zero and all ones are the extremes, and the single-bit masks pair each mask bit with each level
// bit, so that only equal positions may match. A value such as 0x12345678, with four different
// bytes, would also expose a mask assembled in the wrong byte order.
TEST_F(DebugMessagesTest, CustomMaskAgainstEverySingleBitLevelAndZero) {
  std::vector<UINT32> Masks = {0, 0xFFFFFFFF, 0x12345678, 0xA5A5A5A5, 0x804041CE};
  for (unsigned Bit = 0; Bit < 32; ++Bit) {
    Masks.push_back(1u << Bit);
  }
  for (const UINT32 Mask : Masks) {
    SimulatedMachine Machine(Config(DEBUG_MODE_CUSTOM, Mask));
    EXPECT_FALSE(DebugLevelEnabled(0)) << std::hex << Mask;
    for (unsigned Bit = 0; Bit < 32; ++Bit) {
      const UINT32 Level = 1u << Bit;
      ASSERT_EQ(DebugLevelEnabled(Level) != 0, (Mask & Level) != 0) << std::hex << "mask " << Mask << " level " << Level;
    }
  }
}

// Level 0xFFFFFFFF shares a bit with any mask but zero, so a false result for modes 0, 4, 8, 11
// and 255 proves that their mask is empty. Level 0x41 in mode 2 meets 0x80000046 in 0x40 only.
TEST_F(DebugMessagesTest, NamedModesAndLevels) {
  struct Case {
    UINT8 Mode;
    UINT32 Level;
    bool Enabled;
  } const Cases[] = {
      {1, 0x80000000, true}, {1, 0x40, false},      {2, 0x40, true},       {2, 0x80000000, true},
      {2, 0x4000, false},    {3, 0x4000, true},     {10, 0x2, true},       {10, 0x4, true},
      {10, 0x8, true},       {10, 0x40, true},      {10, 0x80, true},      {10, 0x100, true},
      {10, 0x4000, true},    {10, 0x400000, true},  {10, 0x80000000, true}, {10, 0x1, false},
      {0, 0xFFFFFFFF, false}, {4, 0xFFFFFFFF, false}, {8, 0xFFFFFFFF, false}, {11, 0xFFFFFFFF, false},
      {255, 0xFFFFFFFF, false}, {2, 0x00000041, true},  // any shared bit is enough
  };
  for (const Case &C : Cases) {
    SimulatedMachine Machine(Config(C.Mode));
    EXPECT_EQ(DebugLevelEnabled(C.Level) != 0, C.Enabled)
        << "mode " << int(C.Mode) << " level " << std::hex << C.Level;
  }
}

// The sequence is: read the current index from port 0x72, select 0xC0, read the mode from 0x73,
// write the index back. The last write must carry the 0x5A that the first read returned, or other
// code that had selected a CMOS byte would go on with the wrong one.
TEST_F(DebugMessagesTest, ModeTestMakesFourAccessesAndRestoresTheIndex) {
  SimulatedMachine Machine(Config(2));
  EXPECT_TRUE(DebugLevelEnabled(DEBUG_LEVEL_INFO));
  const std::vector<PortAccess> Expected = {
      {false, 0x72, 0x5A}, {true, 0x72, 0xC0}, {false, 0x73, 2}, {true, 0x72, 0x5A}};
  EXPECT_EQ(PortAccesses(Machine.Log()), Expected);
  EXPECT_EQ(Machine.Ports().CmosIndex(), 0x5A);
}

// Mode 9 adds a second sequence after the mode read has already restored the index. It saves the
// index once, selects 0xC4 to 0xC7 in turn, reads a byte after each and restores once: 4 accesses
// for the mode and 10 for the mask. The bytes 40 00 00 00 make 0x00000040.
TEST_F(DebugMessagesTest, CustomModeReadsTheMaskBytewiseLowByteFirst) {
  SimulatedMachine Machine(Config(9, 0x00000040));
  EXPECT_TRUE(DebugLevelEnabled(0x40));
  const std::vector<PortAccess> Expected = {
      {false, 0x72, 0x5A}, {true, 0x72, 0xC0}, {false, 0x73, 9},    {true, 0x72, 0x5A},
      {false, 0x72, 0x5A}, {true, 0x72, 0xC4}, {false, 0x73, 0x40}, {true, 0x72, 0xC5},
      {false, 0x73, 0x00}, {true, 0x72, 0xC6}, {false, 0x73, 0x00}, {true, 0x72, 0xC7},
      {false, 0x73, 0x00}, {true, 0x72, 0x5A}};
  EXPECT_EQ(PortAccesses(Machine.Log()), Expected);
  EXPECT_FALSE(DebugLevelEnabled(0x80000000));

  // With 0x40 the upper three bytes are all zero, so a mix-up among them would not show. Four
  // different bytes pin down the place of each.
  Machine.SetDebugMask(0x12345678);
  EXPECT_EQ(ReadCmosDebugMask(), 0x12345678u);
  EXPECT_EQ(ReadCmosDebugMode(), 9);
  EXPECT_EQ(Machine.Ports().CmosIndex(), 0x5A);
}

TEST_F(DebugMessagesTest, SettingsAreReadAfreshAtEveryTest) {
  SimulatedMachine Machine(Config(0));
  EXPECT_FALSE(DebugLevelEnabled(DEBUG_LEVEL_ERROR));
  // The machine stays the same and only its setting changes, so a mode cached by the first call
  // would keep the second one false.
  Machine.SetDebugMode(1);
  EXPECT_TRUE(DebugLevelEnabled(DEBUG_LEVEL_ERROR));
}

TEST_F(DebugMessagesTest, DisabledLevelSendsNothingAndOnlyReadsCmos) {
  SimulatedMachine Machine(Config(1));
  DebugMessage(DEBUG_LEVEL_INFO, "not shown %d\n", 5);
  EXPECT_TRUE(CapturedDebugRecords().empty());
  // Four accesses are the mode read alone: mode 1 needs no mask bytes, and a hidden message must
  // cause no further port traffic.
  EXPECT_EQ(PortAccesses(Machine.Log()).size(), 4u);
}

// One expected argument slot: where it lies in the record and what it holds.
struct Slot {
  size_t Offset;
  size_t Size;
  UINT64 Value;
};

// Sends one message: DebugMessage itself, or SendOnStackLeftovers below.
using Sender = VOID(EFIAPI *)(UINT32 Level, const CHAR8 *Format, ...);

// The record packer alone, on a stack whose bytes are not zero, as a firmware stack's are not:
// an argument byte it does not clear shows up every time, not by the luck of what lay there.
VOID EFIAPI SendOnStackLeftovers(UINT32 Level, const CHAR8 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  // This has to come directly before the packer: a call in between could overwrite the leftovers
  // that the packer's own frame is meant to land on.
  LeaveStackLeftovers();
  SendDebugRecord(Level, Format, Arguments);
  va_end(Arguments);
}

// The arguments are fixed inside Send, while sender, level and format are passed in, so one case
// can drive both senders. When Reported is false no record may appear and Slots is not looked at.
struct PackCase {
  const char *Name;
  UINT32 Level;
  std::string Format;
  std::function<void(Sender, UINT32, const char *)> Send;  // sends Format at Level with the case's arguments
  bool Reported;
  std::vector<Slot> Slots;
};

// Copies the slot into a zeroed 64-bit value, so on a little-endian machine a 4-byte slot compares
// zero-extended: -2 packed by %d reads 0xFFFFFFFE. An 8-byte slot may start at byte 4, hence
// memcpy rather than a cast. The slot must lie inside the record and be at most 8 bytes.
UINT64 SlotValue(const std::vector<UINT8> &Record, const Slot &S) {
  UINT64 Value = 0;
  std::memcpy(&Value, Record.data() + S.Offset, S.Size);
  return Value;
}

// Builds "%d" (or "%ld") Count times.
std::string Repeated(const char *Conversion, int Count) {
  std::string Format;
  for (int Index = 0; Index < Count; ++Index) {
    Format += Conversion;
  }
  return Format;
}

// The longest format that is still reported: 100 bytes before it, 103 characters and the NUL make
// 204. One more character, as in kFormat104, and no record is sent.
const char kFormat103[] =
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012";
const char kFormat104[] =
    "01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123";
// A record holds the address of such an argument, not its contents. Static storage keeps that
// address the same from building the case table to sending the message, and lets kText serve for
// %t as well.
const char kText[] = "TarnvaleInit";
const CHAR16 kWide[] = {'w', 0};
const EFI_GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

UINTN Address(const VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// Wraps a case's arguments in a lambda without captures, so they go through a real variadic call
// with their own types each time the case runs. __VA_OPT__ drops the comma when ARGS() is empty.
#define ARGS(...) \
  [](Sender Send, UINT32 Level, const char *Format) { Send(Level, Format __VA_OPT__(, ) __VA_ARGS__); }
// As %d slots these take 92 of the 96 argument bytes. The 4 bytes left hold one more %d but no
// 8-byte slot.
#define ARGS_1_TO_23 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23

// Levels vary from case to case: the record holds the level it was given, bit for bit.
const std::vector<PackCase> &PackCases() {
  // Offsets count from the start of the record, where the level fills bytes 0 to 3, so the first
  // slot lies at 4. Slots follow each other without padding: an %lx at 4 puts the next %d at 12. A
  // '*' takes a 4-byte slot ahead of its conversion. List slots in ascending order, because the
  // test takes the end of the last one as the end of the used area.
  static const std::vector<PackCase> Cases = {
      {"empty format", DEBUG_LEVEL_ERROR, "", ARGS(), true, {}},
      {"103 characters", DEBUG_LEVEL_INFO, kFormat103, ARGS(), true, {}},
      {"104 characters", DEBUG_LEVEL_ERROR, kFormat104, ARGS(), false, {}},
      {"%d%d", 0x00000002, "%d%d", ARGS(1, -2), true, {{4, 4, 1}, {8, 4, 0xFFFFFFFE}}},
      {"%lx %d", 0x00400000, "%lx %d", ARGS(0x1122334455667788ull, 9), true,
       {{4, 8, 0x1122334455667788ull}, {12, 4, 9}}},
      {"%%", 0x80000046, "100%% %d", ARGS(7), true, {{4, 4, 7}}},
      {"%% right before a conversion letter", DEBUG_LEVEL_INFO, "100%%x", ARGS(0x55), true, {}},
      {"%% at the start, then a letter", 0x00000001, "%%d", ARGS(0x55), true, {}},
      {"lone % at the end", 0x00004000, "%d %", ARGS(3), true, {{4, 4, 3}}},
      {"%5 at the end", 0x40000000, "%d %5", ARGS(3), true, {{4, 4, 3}}},
      {"%-08.3x", 0x00000008, "%-08.3x", ARGS(0xABCu), true, {{4, 4, 0xABC}}},
      {"%*d width first", 0x00000080, "%*d", ARGS(6, 42), true, {{4, 4, 6}, {8, 4, 42}}},
      {"%.*s precision star", 0x00000100, "%.*a", ARGS(3, kText), true,
       {{4, 4, 3}, {8, kPointerSlot, Address(kText)}}},
      {"%a packs the address", DEBUG_LEVEL_INFO, "%a", ARGS(kText), true, {{4, kPointerSlot, Address(kText)}}},
      {"%s %S %g %t", 0x00000004, "%s %S %g %t", ARGS(kText, kWide, &kGuid, kText), true,
       {{4, kPointerSlot, Address(kText)},
        {4 + kPointerSlot, kPointerSlot, Address(kWide)},
        {4 + 2 * kPointerSlot, kPointerSlot, Address(&kGuid)},
        {4 + 3 * kPointerSlot, kPointerSlot, Address(kText)}}},
      {"%p and %lp", 0xFFFFFFFF, "%p %lp", ARGS(kText, 0x0123456789ABCDEFull), true,
       {{4, kPointerSlot, Address(kText)}, {4 + kPointerSlot, 8, 0x0123456789ABCDEFull}}},
      {"%c and %r", DEBUG_LEVEL_ERROR, "%c%r", ARGS('Z', EFI_UNSUPPORTED), true,
       {{4, 4, 'Z'}, {8, kStatusSlot, EFI_UNSUPPORTED}}},
      {"%Lu %lX %ld", 0x00000040, "%Lu %lX %ld", ARGS(1ull, 2ull, -3ll), true,
       {{4, 8, 1}, {12, 8, 2}, {20, 8, 0xFFFFFFFFFFFFFFFDull}}},
      {"unknown conversion %q packs nothing", 0x00000002, "%q%d", ARGS(4), true, {{4, 4, 4}}},
      // Byte 92 is inside the area, but an 8-byte slot there would end 4 bytes into the format.
      {"an 8-byte slot at byte 92", DEBUG_LEVEL_ERROR, Repeated("%d", 23) + "%lx",
       ARGS(ARGS_1_TO_23, 0x1122334455667788ull), false, {}},
      {"a smaller slot after one that did not fit", DEBUG_LEVEL_INFO, Repeated("%d", 23) + "%lx%d",
       ARGS(ARGS_1_TO_23, 0x1122334455667788ull, 24), false, {}},
  };
  return Cases;
}

TEST_F(DebugMessagesTest, PacksSlotsAsTheFormatConsumesThem) {
  SimulatedMachine Machine(Config(DEBUG_MODE_CUSTOM, 0xFFFFFFFF));  // every level is shown
  for (const PackCase &C : PackCases()) {
    // The first sender covers the whole path including the level test, the second enters at the
    // packer. Both must produce the same record.
    for (const Sender Send : {Sender{&DebugMessage}, Sender{&SendOnStackLeftovers}}) {
      const std::string Name = std::string(C.Name) + (Send == &DebugMessage ? "" : ", on stack leftovers");
      CapturedDebugRecords().clear();
      C.Send(Send, C.Level, C.Format.c_str());
      // An argument area that overflows or a format that is too long must leave no record at all,
      // not a shortened one. The continue also keeps the checks below from indexing an empty list.
      if (!C.Reported) {
        EXPECT_TRUE(CapturedDebugRecords().empty()) << Name;
        continue;
      }
      ASSERT_EQ(CapturedDebugRecords().size(), 1u) << Name;
      const std::vector<UINT8> &Record = CapturedDebugRecords()[0];
      ASSERT_EQ(Record.size(), DEBUG_RECORD_FORMAT_OFFSET + C.Format.size() + 1) << Name;
      EXPECT_EQ(std::memcmp(Record.data() + DEBUG_RECORD_FORMAT_OFFSET, C.Format.c_str(), C.Format.size() + 1), 0)
          << Name;
      UINT32 Level = 0;
      std::memcpy(&Level, Record.data(), 4);
      EXPECT_EQ(Level, C.Level) << Name;
      // Starting at the first argument byte makes a case without slots check the whole area. If
      // "%%d" wrongly consumed its 0x55, that byte would show up at offset 4.
      size_t End = DEBUG_RECORD_ARGUMENTS_OFFSET;
      for (const Slot &S : C.Slots) {
        EXPECT_EQ(SlotValue(Record, S), S.Value) << Name << " slot at " << S.Offset;
        End = S.Offset + S.Size;
      }
      // Nothing after the last slot leaks: the rest of the area is zero.
      const auto AreaEnd = Record.begin() + DEBUG_RECORD_FORMAT_OFFSET;
      // For "%d%d" the last slot ends at 12, so bytes 12 to 99 must be zero.
      const auto Leak = std::find_if(Record.begin() + End, AreaEnd, [](UINT8 B) { return B != 0; });
      EXPECT_TRUE(Leak == AreaEnd) << Name << ": argument byte " << (Leak - Record.begin()) << " is not zero";
    }
  }
}

TEST_F(DebugMessagesTest, RecordSizesAndFormatCopy) {
  SimulatedMachine Machine(Config(1));
  DebugMessage(DEBUG_LEVEL_ERROR, "");
  DebugMessage(DEBUG_LEVEL_ERROR, kFormat103);
  ASSERT_EQ(CapturedDebugRecords().size(), 2u);
  EXPECT_EQ(CapturedDebugRecords()[0].size(), 101u);
  EXPECT_EQ(CapturedDebugRecords()[0][100], 0);
  EXPECT_EQ(CapturedDebugRecords()[1].size(), 204u);
  // sizeof counts the terminating NUL, so this compares 104 bytes and covers the record's last
  // one.
  EXPECT_EQ(std::memcmp(CapturedDebugRecords()[1].data() + 100, kFormat103, sizeof(kFormat103)), 0);
}

TEST_F(DebugMessagesTest, ArgumentAreaFillsExactlyAndOverflowAbandonsTheRecord) {
  SimulatedMachine Machine(Config(1));
  // The 96 argument bytes hold exactly 24 slots of 4 bytes or 12 of 8, so each pair of formats is
  // one that just fits and one that is a single slot too long.
  const std::string D24 = Repeated("%d", 24), D25 = Repeated("%d", 25);
  const std::string L12 = Repeated("%ld", 12), L13 = Repeated("%ld", 13);
  // Surplus arguments are harmless; missing ones would be read.
  DebugMessage(DEBUG_LEVEL_ERROR, D24.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
               19, 20, 21, 22, 23, 24);
  ASSERT_EQ(CapturedDebugRecords().size(), 1u);
  UINT32 Last = 0;
  // The 24th slot starts at 4 + 23 * 4 = 96 and ends at 100, where the format begins.
  std::memcpy(&Last, CapturedDebugRecords()[0].data() + 96, 4);
  EXPECT_EQ(Last, 24u);
  DebugMessage(DEBUG_LEVEL_ERROR, D25.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
               19, 20, 21, 22, 23, 24, 25);
  // The count stays at 1: the 25th slot abandons the whole record, including the 24 slots that did
  // fit.
  EXPECT_EQ(CapturedDebugRecords().size(), 1u);
  DebugMessage(DEBUG_LEVEL_ERROR, L12.c_str(), 1ull, 2ull, 3ull, 4ull, 5ull, 6ull, 7ull, 8ull, 9ull, 10ull,
               11ull, 12ull);
  EXPECT_EQ(CapturedDebugRecords().size(), 2u);
  DebugMessage(DEBUG_LEVEL_ERROR, L13.c_str(), 1ull, 2ull, 3ull, 4ull, 5ull, 6ull, 7ull, 8ull, 9ull, 10ull,
               11ull, 12ull, 13ull);
  EXPECT_EQ(CapturedDebugRecords().size(), 2u);
}

TEST_F(DebugMessagesTest, DebugMessageTestsTheLevelAgain) {
  SimulatedMachine Machine(Config(2));
  DebugMessage(0x4000, "hidden in mode 2\n");
  DebugMessage(DEBUG_LEVEL_INFO, "shown\n");
  // Two messages but one record: 0x4000 is not in mode 2's mask 0x80000046, and DebugMessage finds
  // that out itself, without the caller asking first.
  ASSERT_EQ(CapturedDebugRecords().size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CapturedDebugRecords()[0].data() + 100)), "shown\n");
  // One level test per message: four CMOS accesses each, nothing else.
  EXPECT_EQ(PortAccesses(Machine.Log()).size(), 8u);
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The root SMI handler on a fake chipset: which SMIs it acts on, what it writes where, what it refuses, and
// what an OS that misuses WAK_STS, the APM control port or SMI_EN can get out of it over several wakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <tuple>
#include <vector>

#include "FakeChipset.h"
#include "Ich9/Ich9Registers.h"
#include "LowPage.h"
#include "NonceRestoreTestSupport.h"
#include "Ovmf/NonceRestoreSmm/NonceRestoreSmm.h"
#include "TarnvalePeim.h"

namespace {

using tarnvale::test::GuestAccess;

constexpr UINT16 kSmiEnable = FakeChipset::kPmBase + ICH9_SMI_ENABLE;
constexpr UINT16 kPm1Status = FakeChipset::kPmBase + ICH9_PM1_STATUS;
constexpr UINT16 kPm1Control = FakeChipset::kPmBase + ICH9_PM1_CONTROL;
constexpr UINT32 kLpc = ICH9_LPC_CONFIG_ADDRESS;

// The bridge read at every 0xFB: its identity, PMBASE and ACPI_CNTL, with the address register put back.
std::vector<GuestAccess> BridgeReads(UINT32 Id = 0x29188086, UINT32 PmBase = 0x601, UINT32 AcpiControl = 0x80) {
  std::vector<GuestAccess> Reads = {
      {GuestAccess::Read, PCI_CONFIG_ADDRESS_PORT, 32, 0x80000010},
      {GuestAccess::Write, PCI_CONFIG_ADDRESS_PORT, 32, kLpc | PCI_VENDOR_DEVICE_ID},
      {GuestAccess::Read, PCI_CONFIG_DATA_PORT, 32, Id},
  };
  if (Id == 0x29188086) {
    Reads.insert(Reads.end(), {{GuestAccess::Write, PCI_CONFIG_ADDRESS_PORT, 32, kLpc | ICH9_LPC_PMBASE},
                               {GuestAccess::Read, PCI_CONFIG_DATA_PORT, 32, PmBase},
                               {GuestAccess::Write, PCI_CONFIG_ADDRESS_PORT, 32, kLpc | ICH9_LPC_ACPI_CONTROL},
                               {GuestAccess::Read, PCI_CONFIG_DATA_PORT, 32, AcpiControl}});
  }
  Reads.push_back({GuestAccess::Write, PCI_CONFIG_ADDRESS_PORT, 32, 0x80000010});
  return Reads;
}

// Whether an access touched a PM block port: the one set up at 0x600, or the one the OS moved it to.
bool TouchesPmBlock(const GuestAccess &Access, UINT16 MovedTo) {
  const auto In = [&](UINT16 Base) { return Access.Port >= Base && Access.Port < Base + 0x80; };
  return In(FakeChipset::kPmBase) || (MovedTo != 0 && In(MovedTo));
}
const std::array<UINT8, NONCE_SIZE> kNonce = NonceWithSmallFingerprint();

class NonceRestoreOnSmiTest : public ::testing::Test {
 public:
  // The guest writes to the APM control port; the handler runs on the SMI that follows, if one does.
  void WriteApm(UINT8 Command) {
    // The write goes straight to the model and not through IoWrite8, so the access log holds only
    // what the handler itself did. With APMC_EN clear the command stays in the latch and the
    // handler does not run.
    if (Chipset.WriteApmCommand(Command)) {
      NonceRestoreOnSmi(&State);
    }
  }

 protected:
  void SetUp() override {
    Smst.CurrentlyExecutingCpu = 2;
    Smst.NumberOfCpus = 4;
    State.Smst = &Smst;
    State.PageAddress = Page.Address();
    State.PmBase = FakeChipset::kPmBase;
    State.NonceSource = NonceFromCounterRdrandStuck;
    for (unsigned Index = 0; Index < NONCE_SIZE; ++Index) {
      State.Nonce[Index] = kNonce[Index];
    }
    State.Smram.Count = 2;
    // The two ranges cover 0x1F000000 to 0x1FFFFFFF and 0x30000 to 0x3FFFF, so the page at 0x9F000
    // lies outside both.
    State.Smram.Ranges[0] = {0x1F000000, 0x1000000};
    State.Smram.Ranges[1] = {0x30000, 0x10000};
  }

  NONCE_PAGE PageRecord() const {
    NONCE_PAGE Record;
    for (unsigned Index = 0; Index < sizeof(Record); ++Index) {
      // Copied byte by byte because the page is volatile, which memcpy does not accept.
      reinterpret_cast<UINT8 *>(&Record)[Index] = Page.Bytes()[Index];
    }
    return Record;
  }

  void ExpectRecord(UINT32 RestoreCount) const {
    const NONCE_PAGE Record = PageRecord();
    // The expected values are written as numbers and not with the driver's constants, so a change
    // to what a reader finds in the page fails here.
    EXPECT_EQ(Record.Signature, 0x504E4E54u);
    EXPECT_EQ(Record.Length, 32u);
    EXPECT_EQ(Record.RestoreCount, RestoreCount);
    EXPECT_EQ(Record.NonceSource, 4u);
    EXPECT_EQ(std::vector<UINT8>(Record.Nonce, Record.Nonce + NONCE_SIZE),
              std::vector<UINT8>(kNonce.begin(), kNonce.end()));
  }

  std::string RestoreLine(UINT32 RestoreCount) const {
    return "[nonce-smm] 0xFB: nonce restored, restore " + std::to_string(RestoreCount) + ", fingerprint " +
           FingerprintText(kNonce.data()) + "; CPU 2 of 4\n";
  }

  FakeChipset Chipset;
  LowPage Page;
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  NONCE_RESTORE_STATE State = {};
};

TEST_F(NonceRestoreOnSmiTest, AnyOtherCommandIsOnePortReadAndNothingMore) {
  // 0xFA and 0xFC are the neighbours of the restore command 0xFB, and 0x00 is what the handler
  // leaves on the port after consuming one.
  for (const UINT8 Command : {0x00, 0x01, 0xFA, 0xFC, 0xFF}) {
    Chipset.Machine.Accesses.clear();
    Chipset.ApmLatch = Command;
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_PENDING) << int(Command);
    EXPECT_EQ(Chipset.Machine.Accesses, (std::vector<GuestAccess>{{GuestAccess::Read, SW_SMI_COMMAND_PORT, 8, Command}}))
        << int(Command);
    EXPECT_EQ(Chipset.ApmLatch, Command);
  }
  EXPECT_TRUE(Page.Holds(0));
  EXPECT_EQ(Chipset.Text(), "");
  EXPECT_EQ(State.RestoreCount, 0u);
  EXPECT_EQ(Chipset.Pm1Status, 0x8101u) << "the wake is not spent by an SMI that was not ours";
}

TEST_F(NonceRestoreOnSmiTest, AFreshCommandDuringAWakeIsConsumedSpendsTheWakeAndRewritesTheWholeRecord) {
  Page.Fill(0xA5);  // whatever the OS left in the page, every field of the record included
  ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);

  std::vector<GuestAccess> Expected = {{GuestAccess::Read, SW_SMI_COMMAND_PORT, 8, SW_SMI_NONCE_RESTORE}};
  const std::vector<GuestAccess> Bridge = BridgeReads();
  Expected.insert(Expected.end(), Bridge.begin(), Bridge.end());  // the PM block is decoded as at setup
  Expected.insert(Expected.end(), {
      {GuestAccess::Read, kPm1Control, 16, 0x0000},  // SCI_EN clear: the firmware owns the fixed hardware
      {GuestAccess::Read, kSmiEnable, 32, 0x21},
      {GuestAccess::Write, kSmiEnable, 32, 0x01},  // APMC_EN off
      {GuestAccess::Write, SW_SMI_COMMAND_PORT, 8, 0x00},
      {GuestAccess::Write, kSmiEnable, 32, 0x21},  // as it was
      {GuestAccess::Read, kPm1Status, 16, 0x8101},  // PM1_STS: a wake is in progress
      {GuestAccess::Write, kPm1Status, 16, 0x8000},  // spent: WAK_STS alone written, to clear it
  });
  const std::vector<GuestAccess> &Log = Chipset.Machine.Accesses;
  ASSERT_GE(Log.size(), Expected.size());
  EXPECT_EQ(std::vector<GuestAccess>(Log.begin(), Log.begin() + Expected.size()), Expected);
  EXPECT_EQ(Chipset.SmisRaised, 1u) << "consuming the command raised an SMI";
  EXPECT_EQ(Chipset.SmiEnable, 0x21u);
  EXPECT_EQ(Chipset.Pm1Status, 0x0101u) << "WAK_STS cleared, the other status bits left set";

  ExpectRecord(1);
  EXPECT_TRUE(Page.Holds(0xA5, sizeof(NONCE_PAGE))) << "a restore writes the record and nothing else";
  EXPECT_EQ(Chipset.Text(), RestoreLine(1));
  EXPECT_EQ(FingerprintText(kNonce.data()).substr(0, 3), "0x0") << "the fixture shows a leading zero";
  EXPECT_FALSE(ShowsNonceWords(Chipset.Text(), kNonce.data()));
}

TEST_F(NonceRestoreOnSmiTest, WithNoWakeInProgressACommandIsConsumedButNothingIsRestoredOrCleared) {
  // The cold boot; after the OS cleared WAK_STS, with every other status bit an ICH9 has set.
  for (const UINT16 Status : {0x0000, 0x0101, 0x4D31}) {
    Chipset.Pm1Status = Status;
    Chipset.Machine.Accesses.clear();
    ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED) << Status;
    EXPECT_EQ(Chipset.ApmLatch, 0x00) << Status << ": the command must not stay on the port for a later SMI";
    const auto &Log = Chipset.Machine.Accesses;
    EXPECT_NE(std::find(Log.begin(), Log.end(), GuestAccess{GuestAccess::Read, kPm1Status, 16, Status}), Log.end());
    EXPECT_TRUE(std::none_of(Log.begin(), Log.end(), [](const GuestAccess &A) {
      return A.What == GuestAccess::Write && A.Port == kPm1Status;
    })) << Status << ": PM1_STS is only read";
    EXPECT_EQ(Chipset.Text(), "[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)\n") << Status;
  }
  EXPECT_TRUE(Page.Holds(0));
  EXPECT_EQ(State.RestoreCount, 0u);
  Chipset.Wake();  // then the machine wakes
  WriteApm(SW_SMI_NONCE_RESTORE);
  ExpectRecord(1);
}

// The OS owns the LPC bridge's configuration: it can switch the PM block's decode off or move it, write 0xFB,
// and put the decode back. Then the old PM ports read all ones (WAK_STS "set") and writes there land in
// whatever the OS put there, so the handler reads and writes no PM register at all.
struct DecodeBreak {
  const char *What;
  std::function<void(FakeChipset &)> Break;
  UINT16 MovedTo;  // where the OS put the PM block, if it moved it
  const char *Reason;
};

void PrintTo(const DecodeBreak &Break, std::ostream *Out) { *Out << Break.What; }

const DecodeBreak kDecodeBreaks[] = {
    {"ACPI_EN clear", [](FakeChipset &C) { C.AcpiControl = 0x00; }, 0,
     "ACPI_EN is clear, so the PM block is not decoded"},
    {"ACPI_CNTL's other bits only", [](FakeChipset &C) { C.AcpiControl = 0x7F; }, 0,
     "ACPI_EN is clear, so the PM block is not decoded"},
    {"PMBASE moved to 0xE000", [](FakeChipset &C) { C.PmBaseRegister = 0xE001; }, 0xE000,
     "PMBASE no longer decodes the PM block where it was at setup"},
    {"PMBASE moved to 0x1000", [](FakeChipset &C) { C.PmBaseRegister = 0x1001; }, 0x1000,
     "PMBASE no longer decodes the PM block where it was at setup"},
    {"PMBASE moved next door, to 0x680", [](FakeChipset &C) { C.PmBaseRegister = 0x681; }, 0x680,
     "PMBASE no longer decodes the PM block where it was at setup"},
    {"PMBASE out of I/O space", [](FakeChipset &C) { C.PmBaseRegister = 0x600; }, 0, "PMBASE is no longer an I/O base"},
    {"another device at 00:1f.0", [](FakeChipset &C) { C.LpcId = 0x29168086; }, 0,
     "the device at PCI 00:1f.0 is no longer the ICH9 LPC bridge"},
    {"no device at 00:1f.0", [](FakeChipset &C) { C.LpcId = 0xFFFFFFFF; }, 0,
     "the device at PCI 00:1f.0 is no longer the ICH9 LPC bridge"},
};

class NonceRestoreBadDecodeTest : public NonceRestoreOnSmiTest,
                                  public ::testing::WithParamInterface<std::tuple<DecodeBreak, UINT16>> {};

TEST_P(NonceRestoreBadDecodeTest, ACommandTouchesNoPmRegisterAndRestoresNothing) {
  const auto &[Case, Status] = GetParam();
  SCOPED_TRACE(Case.What);
  Chipset.Pm1Status = Status;
  Case.Break(Chipset);
  const auto Before = std::tuple{Chipset.Pm1Status, Chipset.SmiEnable, Chipset.Pm1Control};
  Page.Fill(0xA5);
  ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  const auto &Log = Chipset.Machine.Accesses;
  EXPECT_TRUE(std::none_of(Log.begin(), Log.end(), [&](const GuestAccess &A) { return TouchesPmBlock(A, Case.MovedTo); }))
      << "a PM port was read or written";
  EXPECT_TRUE(Page.Holds(0xA5)) << "the page is left as it was";
  EXPECT_EQ(State.RestoreCount, 0u);
  EXPECT_EQ((std::tuple{Chipset.Pm1Status, Chipset.SmiEnable, Chipset.Pm1Control}), Before);
  EXPECT_EQ(Chipset.ApmLatch, 0x00) << "the command is dropped, not left for a later SMI";
  EXPECT_EQ(Chipset.Text(), std::string("[nonce-smm] 0xFB refused: ") + Case.Reason + "\n");
}

// At the cold boot (no wake), and right after a wake (WAK_STS still set).
INSTANTIATE_TEST_SUITE_P(EachBreak, NonceRestoreBadDecodeTest,
                         ::testing::Combine(::testing::ValuesIn(kDecodeBreaks),
                                            ::testing::Values(UINT16{0x0101}, UINT16{0x8101})),
                         [](const ::testing::TestParamInfo<std::tuple<DecodeBreak, UINT16>> &Info) {
                           return "Break" + std::to_string(Info.index);
                         });

TEST_F(NonceRestoreOnSmiTest, APm1StatusNoRegisterHoldsIsNotAWake) {
  for (const UINT16 Status : {UINT16{0xFFFF}, UINT16{0x8002}, UINT16{0x8200}, UINT16{0x9000}, UINT16{0x80C0}}) {
    Chipset.Pm1Status = Status;
    Chipset.Machine.Accesses.clear();
    Page.Fill(0xA5);
    ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
    EXPECT_EQ(Chipset.Pm1Status, Status) << std::hex << Status << ": PM1_STS is not written";
    EXPECT_TRUE(Page.Holds(0xA5)) << std::hex << Status;
    EXPECT_EQ(State.RestoreCount, 0u);
    std::ostringstream Hex;
    Hex << std::uppercase << std::hex << "0x" << Status;
    EXPECT_EQ(Chipset.Text(), "[nonce-smm] 0xFB refused: PM1_STS reads " + Hex.str() + ", which no PM1_STS holds\n");
  }
}

// Once the OS has taken the fixed hardware back (SCI_EN), PM1_STS and SMI_EN are its own: an 0xFB then, even
// with WAK_STS still set (the module's 0xFB lost, or an OS that never clears it), restores nothing and writes
// neither. The next wake gives the firmware the hardware back, and restores.
TEST_F(NonceRestoreOnSmiTest, ACommandWhileTheOsOwnsTheFixedHardwareWritesNoPmRegister) {
  Chipset.Pm1Control = 0x0001;
  Page.Fill(0xA5);
  ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  const auto &Log = Chipset.Machine.Accesses;
  EXPECT_TRUE(std::none_of(Log.begin(), Log.end(), [](const GuestAccess &A) {
    return A.What == GuestAccess::Write && TouchesPmBlock(A, 0);
  })) << "a PM register was written";
  EXPECT_EQ((std::tuple{Chipset.Pm1Status, Chipset.SmiEnable}), (std::tuple{UINT16{0x8101}, UINT32{0x21}}));
  EXPECT_EQ(Chipset.ApmLatch, 0x00);
  EXPECT_TRUE(Page.Holds(0xA5));
  EXPECT_EQ(Chipset.Text(), "[nonce-smm] 0xFB refused: the OS owns the fixed hardware (SCI_EN set)\n");
  Chipset.Wake();
  WriteApm(SW_SMI_NONCE_RESTORE);
  ExpectRecord(1);
}

// What the OS does once it has resumed and read the page, before it wipes the page and suspends again.
struct OsSequence {
  const char *What;
  // Gets the fixture as well as the chipset, because only the fixture's WriteApm runs the handler
  // after the write.
  std::function<void(NonceRestoreOnSmiTest &Test, FakeChipset &Chipset)> AfterResume;
};

// Changes the model's field directly, 0x8101 to 0x0101 for example, with the same result as
// writing 0x8000 to PM1_STS but no entry in the log.
void ClearWakeStatus(FakeChipset &Chipset) { Chipset.Pm1Status &= static_cast<UINT16>(~ICH9_PM1_STATUS_WAKE); }

class NonceRestoreOsSequenceTest : public NonceRestoreOnSmiTest, public ::testing::WithParamInterface<OsSequence> {};

// The page is wiped before each wake, so a missed restore reads as count 0 and an extra one makes
// a later count too high. State and the APM latch are not reset between wakes, so whatever the OS
// left behind can act on the next one.
TEST_P(NonceRestoreOsSequenceTest, GivesExactlyOneRestorePerWake) {
  SCOPED_TRACE(GetParam().What);
  Chipset.Pm1Status = 0x0101;  // after the cold boot: no wake
  std::vector<UINT32> Seen;  // the restore count the OS finds in the page on each resume
  for (int Wake = 0; Wake < 3; ++Wake) {
    Page.Fill(0);  // the OS wipes the page before it suspends
    Chipset.Wake();
    // Usually the latch holds 0x00 here and nothing happens. After the sequence that leaves 0xFB
    // behind, this SMI does the restore itself and spends the wake; the module's command is then
    // refused, and the page still shows the right count.
    NonceRestoreOnSmi(&State);  // the SMI that comes early in every resume, not a write to the APM port
    WriteApm(SW_SMI_NONCE_RESTORE);  // the module, at the end of PEI
    Seen.push_back(PageRecord().RestoreCount);
    GetParam().AfterResume(*this, Chipset);
  }
  EXPECT_EQ(Seen, (std::vector<UINT32>{1, 2, 3}));
  EXPECT_EQ(State.RestoreCount, 3u);
  std::string Text = Chipset.Text();
  unsigned Restores = 0;
  for (size_t At = Text.find("nonce restored"); At != std::string::npos; At = Text.find("nonce restored", At + 1)) {
    ++Restores;
  }
  EXPECT_EQ(Restores, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    EachOs, NonceRestoreOsSequenceTest,
    ::testing::Values(
        OsSequence{"clears WAK_STS", [](NonceRestoreOnSmiTest &, FakeChipset &C) { ClearWakeStatus(C); }},
        OsSequence{"takes ACPI mode (SCI_EN) without clearing WAK_STS, and writes 0xFB",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     C.Pm1Control |= ICH9_PM1_CONTROL_SCI_ENABLE;
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                   }},
        OsSequence{"switches the PM block's decode off, writes 0xFB, and switches it back",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     C.AcpiControl = 0x00;
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                     C.AcpiControl = 0x80;
                     C.Pm1Control |= ICH9_PM1_CONTROL_SCI_ENABLE;
                   }},
        OsSequence{"moves PMBASE, writes 0xFB, and moves it back",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     C.PmBaseRegister = 0xE001;
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                     C.PmBaseRegister = 0x601;
                     ClearWakeStatus(C);
                   }},
        OsSequence{"writes 0xFB twice more, then clears WAK_STS",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                     ClearWakeStatus(C);
                   }},
        OsSequence{"writes a storm of 0xFB, then clears WAK_STS",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     for (int Write = 0; Write < 1000; ++Write) {
                       T.WriteApm(SW_SMI_NONCE_RESTORE);
                     }
                     ClearWakeStatus(C);
                   }},
        OsSequence{"clears WAK_STS, then leaves 0xFB on the port with APMC_EN off (no SMI) for the next SMI",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &C) {
                     ClearWakeStatus(C);
                     C.SmiEnable &= ~ICH9_SMI_ENABLE_APMC;
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                     C.SmiEnable |= ICH9_SMI_ENABLE_APMC;
                   }},
        OsSequence{"never clears WAK_STS, and writes 0xFB while it runs",
                   [](NonceRestoreOnSmiTest &T, FakeChipset &) {
                     T.WriteApm(SW_SMI_NONCE_RESTORE);
                   }}),
    [](const ::testing::TestParamInfo<OsSequence> &Info) { return "Os" + std::to_string(Info.index); });

TEST_F(NonceRestoreOnSmiTest, TheRestoreCountStopsAtItsLimitInsteadOfWrappingToTheColdBootsZero) {
  // One below the limit: the first pass counts up to 0xFFFFFFFF and the second must stay there.
  State.RestoreCount = 0xFFFFFFFE;
  for (const UINT32 Expected : {0xFFFFFFFFu, 0xFFFFFFFFu}) {
    Chipset.Machine.Accesses.clear();
    Chipset.Wake();
    WriteApm(SW_SMI_NONCE_RESTORE);
    ExpectRecord(Expected);
    EXPECT_EQ(State.RestoreCount, Expected);
    // The log was cleared for this pass, so the line shows that a restore is still carried out at
    // the limit.
    EXPECT_EQ(Chipset.Text(), RestoreLine(Expected));
  }
}

TEST_F(NonceRestoreOnSmiTest, APageThatReachesIntoSmramIsNeverWrittenButTheCommandIsStillConsumed) {
  const UINTN At = Page.Address();
  // The page runs from 0x9F000 to 0x9FFFF. The second case starts SMRAM at 0x9FFFF and the third
  // ends it at 0x9F000, so each overlaps by a single byte and catches a bound that is off by one
  // at either end. The last case keeps the harmless range and sets only the page address to 0.
  const struct {
    const char *What;
    SMRAM_RANGE Range;  // replaces the second SMRAM range
    UINTN PageAddress;
  } Cases[] = {
      {"the page is SMRAM", {At, 0x1000}, At},
      {"its last byte is SMRAM", {At + 0xFFF, 0x1000}, At},
      {"its first byte is SMRAM", {At - 0x1000, 0x1001}, At},
      {"inside a larger range", {0x80000, 0x80000}, At},
      {"not set up", {0x30000, 0x10000}, 0},
  };
  for (const auto &Case : Cases) {
    State.Smram.Ranges[1] = Case.Range;
    State.PageAddress = Case.PageAddress;
    State.RestoreCount = 0;
    Page.Fill(0xA5);
    Chipset.Machine.Accesses.clear();
    // Sets WAK_STS afresh for each case, so the refusal comes from the page address and not from a
    // missing wake.
    Chipset.Wake();
    ASSERT_TRUE(Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED) << Case.What;
    EXPECT_TRUE(Page.Holds(0xA5)) << Case.What << ": a refused page's memory is left as it was";
    EXPECT_EQ(State.RestoreCount, 0u) << Case.What;
    EXPECT_EQ(Chipset.ApmLatch, 0x00) << Case.What << ": a refused command must not stay on the port";
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(Chipset.Text().rfind("[nonce-smm] 0xFB refused: the nonce page at ", 0), 0u) << Case.What;
    EXPECT_NE(Chipset.Text().find(" does not lie wholly outside SMRAM\n"), std::string::npos) << Case.What;
  }
}

}  // namespace

// The root SMI handler on a fake chipset: which SMIs it acts on, what it writes where, and what it
// refuses.
#include <gtest/gtest.h>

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

class NonceRestoreOnSmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State.PageAddress = Page.Address();
    State.PmBase = FakeChipset::kPmBase;
    for (unsigned Index = 0; Index < NONCE_SIZE; ++Index) {
      State.Nonce[Index] = kTestNonce[Index];
    }
    State.Smram.Count = 2;
    State.Smram.Ranges[0] = {0x1F000000, 0x1000000};
    State.Smram.Ranges[1] = {0x30000, 0x10000};
  }

  NONCE_PAGE PageRecord() const {
    NONCE_PAGE Record;
    for (unsigned Index = 0; Index < sizeof(Record); ++Index) {
      reinterpret_cast<UINT8 *>(&Record)[Index] = Page.Bytes()[Index];
    }
    return Record;
  }

  bool PageIsZero() const {
    for (unsigned Index = 0; Index < NONCE_PAGE_BYTES; ++Index) {
      if (Page.Bytes()[Index] != 0) {
        return false;
      }
    }
    return true;
  }

  void WipePage() {
    for (unsigned Index = 0; Index < NONCE_PAGE_BYTES; ++Index) {
      Page.Bytes()[Index] = 0;
    }
  }

  FakeChipset Chipset;
  LowPage Page;
  NONCE_RESTORE_STATE State = {};
};

TEST_F(NonceRestoreOnSmiTest, AnyOtherCommandIsOnePortReadAndNothingMore) {
  for (const UINT8 Command : {0x00, 0x01, 0xFA, 0xFC, 0xFF}) {
    Chipset.Machine.Accesses.clear();
    Chipset.ApmLatch = Command;
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_PENDING) << int(Command);
    EXPECT_EQ(Chipset.Machine.Accesses, (std::vector<GuestAccess>{{GuestAccess::Read, SW_SMI_COMMAND_PORT, 8, Command}}))
        << int(Command);
    EXPECT_EQ(Chipset.ApmLatch, Command);
  }
  EXPECT_TRUE(PageIsZero());
  EXPECT_EQ(Chipset.Text(), "");
  EXPECT_EQ(State.RestoreCount, 0u);
}

TEST_F(NonceRestoreOnSmiTest, AFreshCommandRestoresTheNonceAndIsConsumedWithoutAnotherSmi) {
  Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);
  ASSERT_EQ(Chipset.SmisRaised, 1u);
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);

  const std::vector<GuestAccess> Expected = {
      {GuestAccess::Read, SW_SMI_COMMAND_PORT, 8, SW_SMI_NONCE_RESTORE},
      {GuestAccess::Read, kSmiEnable, 32, 0x21},
      {GuestAccess::Write, kSmiEnable, 32, 0x01},  // APMC_EN off
      {GuestAccess::Write, SW_SMI_COMMAND_PORT, 8, 0x00},
      {GuestAccess::Write, kSmiEnable, 32, 0x21},  // as it was
      {GuestAccess::Read, FakeChipset::kPmBase, 16, 0x8101},  // PM1_STS: a wake is in progress
  };
  const std::vector<GuestAccess> &Log = Chipset.Machine.Accesses;
  ASSERT_GE(Log.size(), Expected.size());
  EXPECT_EQ(std::vector<GuestAccess>(Log.begin(), Log.begin() + Expected.size()), Expected);
  EXPECT_EQ(Chipset.SmisRaised, 1u) << "consuming the command raised an SMI";
  EXPECT_EQ(Chipset.SmiEnable, 0x21u);

  const NONCE_PAGE Record = PageRecord();
  EXPECT_EQ(Record.Signature, 0x504E4E54u);
  EXPECT_EQ(Record.Length, 32u);
  EXPECT_EQ(Record.RestoreCount, 1u);
  EXPECT_EQ(Record.Reserved, 0u);
  EXPECT_EQ(std::vector<UINT8>(Record.Nonce, Record.Nonce + NONCE_SIZE),
            std::vector<UINT8>(kTestNonce, kTestNonce + NONCE_SIZE));
  EXPECT_EQ(Chipset.Text(),
            "[nonce-smm] 0xFB: nonce restored, restore 1, fingerprint " + FingerprintText(kTestNonce) + "\n");
  EXPECT_FALSE(ShowsNonceWords(Chipset.Text(), kTestNonce));
}

TEST_F(NonceRestoreOnSmiTest, AStaleCommandIsNeverRestoredAgainAndEachFreshOneIs) {
  Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);
  ASSERT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  WipePage();  // the OS side, before the next suspend
  // The next SMIs of the machine (the firmware's own, the early one of the next wake) find the port consumed.
  for (int Smi = 0; Smi < 3; ++Smi) {
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_PENDING);
  }
  EXPECT_TRUE(PageIsZero());
  Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);  // the next wake's End-of-PEI
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  EXPECT_EQ(PageRecord().RestoreCount, 2u);
  EXPECT_EQ(State.RestoreCount, 2u);
}

TEST_F(NonceRestoreOnSmiTest, WithNoWakeInProgressACommandIsConsumedButNothingIsRestored) {
  for (const UINT16 Status : {0x0000, 0x0101, 0x7FFF}) {  // the cold boot; after the OS cleared WAK_STS
    Chipset.Pm1Status = Status;
    Chipset.Machine.Accesses.clear();
    Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED) << Status;
    EXPECT_EQ(Chipset.ApmLatch, 0x00) << Status << ": the command must not stay on the port for a later SMI";
    EXPECT_EQ(Chipset.Text(), "[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)\n") << Status;
  }
  EXPECT_TRUE(PageIsZero());
  EXPECT_EQ(State.RestoreCount, 0u);
  Chipset.Pm1Status = 0x8000;  // then the machine wakes
  Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);
  EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  EXPECT_EQ(PageRecord().RestoreCount, 1u);
}

TEST_F(NonceRestoreOnSmiTest, APageThatReachesIntoSmramIsNeverWrittenButTheCommandIsStillConsumed) {
  const UINTN At = Page.Address();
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
    Chipset.Machine.Accesses.clear();
    Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE);
    EXPECT_EQ(NonceRestoreOnSmi(&State), EFI_WARN_INTERRUPT_SOURCE_QUIESCED) << Case.What;
    EXPECT_TRUE(PageIsZero()) << Case.What;
    EXPECT_EQ(State.RestoreCount, 0u) << Case.What;
    EXPECT_EQ(Chipset.ApmLatch, 0x00) << Case.What << ": a refused command must not stay on the port";
    EXPECT_EQ(Chipset.Text().rfind("[nonce-smm] 0xFB refused: the nonce page at ", 0), 0u) << Case.What;
    EXPECT_NE(Chipset.Text().find(" does not lie wholly outside SMRAM\n"), std::string::npos) << Case.What;
  }
}

}  // namespace

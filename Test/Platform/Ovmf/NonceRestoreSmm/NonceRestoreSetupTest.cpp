// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's cold-boot setup against a small stand-in firmware (FakeFirmware) and chipset. A refusal names
// its reason in one line and leaves nothing behind: no page, no table, no handler, no nonce; a page refused
// before it is written is left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "FakeChipset.h"
#include "FakeFirmware.h"
#include "LowPage.h"
#include "NonceRestoreTestSupport.h"
#include "Ovmf/NonceRestoreSmm/NonceRestoreSmm.h"

namespace {

// The tests use this only for its address: RunSetup passes it to setup, and the success test looks
// for the same pointer among the handlers the firmware recorded.
EFI_STATUS EFIAPI SomeHandler(EFI_HANDLE, const VOID *, VOID *, UINTN *) { return EFI_SUCCESS; }

// GoogleTest builds a new fixture for each test and each refusal case, so a fault set in one never
// reaches the next. Within one test, repeated RunSetup calls share the same state, page and
// firmware.
class NonceRestoreSetupTest : public ::testing::Test {
 protected:
  // The order of the three ranges matters: the refusal cases empty the first, erase the second to
  // uncover State, and drop or shorten the last to uncover the SMM system table. Their number also
  // appears in the expected ready line.
  void SetUp() override {
    // SMRAM holds the driver's own state and the SMM system table, as it does on the machine.
    Firmware.Smram = {SmramRange(0x30000, 0x10000), SmramAround(&State, sizeof(State)),
                      SmramAround(&Firmware.Smst, sizeof(Firmware.Smst))};
    // A nonzero fill lets the tests tell a page setup never touched (all 0xA5) from one it cleared
    // (all 0x00).
    Page.Fill(0xA5);  // whatever the page held before
  }

  EFI_STATUS RunSetup(NONCE_SOURCE Source = NonceFromRdrand) {
    return NonceRestoreSetup(&State, &Firmware.BootServices, SomeHandler, kTestNonce, Source);
  }

  // Copies the record out of raw memory, so the caller gets a snapshot that a later setup does not
  // change. The address must lie in a page that a live LowPage has mapped.
  NONCE_PAGE RecordAt(UINTN Address) const {
    NONCE_PAGE Record;
    std::memcpy(&Record, reinterpret_cast<const void *>(Address), sizeof(Record));
    return Record;
  }

  FakeChipset Chipset;
  // Mapped at LowPage::kAddress, which is also the page the fake firmware gives unless a test
  // changes PageToGive.
  LowPage Page;
  FakeFirmware Firmware;
  // SetUp puts this object's own address into the SMRAM map, so it has to stay a member that lives
  // as long as the firmware does.
  NONCE_RESTORE_STATE State = {};
};

TEST_F(NonceRestoreSetupTest, PublishesTheNoncePageAndRegistersARootHandler) {
  ASSERT_EQ(RunSetup(), EFI_SUCCESS) << Chipset.Text();
  // An assertion that stops the test, because the next lines index the first element.
  ASSERT_EQ(Firmware.Handlers.size(), 1u);
  EXPECT_EQ(Firmware.Handlers[0], &SomeHandler);
  EXPECT_EQ(Firmware.HandlerTypes[0], nullptr) << "a root handler: called on every SMI";
  EXPECT_EQ(reinterpret_cast<UINTN>(Firmware.NoncePageTable()), LowPage::kAddress);
  EXPECT_EQ(Firmware.AllocationType, EfiReservedMemoryType) << "an OS may write ACPI NVS back after a wake";
  // The limit is the last byte of the highest page allowed: 0x9E000 + 0xFFF = 0x9EFFF.
  EXPECT_EQ(Firmware.AllocationLimit, 0x9EFFFu) << "below 1 MiB for a real-mode waking vector, and below the "
                                                     "slot under 640 KiB that EBDAs use";
  EXPECT_TRUE(Firmware.Freed.empty());

  const NONCE_PAGE Record = RecordAt(Page.Address());
  EXPECT_EQ(Record.Signature, 0x504E4E54u);
  EXPECT_EQ(Record.Length, 32u);
  // Zero marks the cold boot; the SMI handler counts up from here, so the first wake shows 1.
  EXPECT_EQ(Record.RestoreCount, 0u);
  EXPECT_EQ(Record.NonceSource, 1u);
  EXPECT_EQ(std::memcmp(Record.Nonce, kTestNonce, NONCE_SIZE), 0);
  // SetUp filled these bytes with 0xA5, so zeros here can only come from setup clearing them.
  EXPECT_TRUE(Page.Holds(0, sizeof(NONCE_PAGE))) << "the rest of the page is cleared";

  EXPECT_EQ(State.PageAddress, LowPage::kAddress);
  EXPECT_EQ(State.Smst, &Firmware.Smst);
  EXPECT_EQ(State.PmBase, FakeChipset::kPmBase);
  EXPECT_EQ(State.Smram.Count, 3u);
  EXPECT_EQ(State.RestoreCount, 0u);
  // Reading the LPC bridge means pointing this one shared register at it. Code that had already
  // selected another device would then access the wrong one if setup did not restore the old
  // value.
  EXPECT_EQ(Chipset.PciAddress, 0x80000010u) << "the PCI address register is put back";
  // The whole text is compared, so one extra line of output fails the test as surely as a changed
  // word.
  EXPECT_EQ(Chipset.Text(), "[nonce-smm] ready: nonce from RDRAND, kept in SMRAM, fingerprint " +
                                FingerprintText(kTestNonce) +
                                "; page at 0x9D000, outside the 3 SMRAM range(s); PM base 0x600; 4 CPU(s)\n");
  EXPECT_FALSE(ShowsNonceWords(Chipset.Text(), kTestNonce));
}

TEST_F(NonceRestoreSetupTest, NamesEachSourceInTheReadyLineAndInThePage) {
  const struct {
    NONCE_SOURCE Source;
    UINT32 Value;
    const char *Name;
  } Cases[] = {
      {NonceFromRdrand, 1, "RDRAND"},
      {NonceFromCounterNoRdrand, 2, "the time-stamp counter (no RDRAND: not unpredictable)"},
      {NonceFromCounterRdrandFailed, 3, "the time-stamp counter (RDRAND failed: not unpredictable)"},
      {NonceFromCounterRdrandStuck, 4, "the time-stamp counter (RDRAND output stuck: not unpredictable)"},
  };
  for (const auto &Case : Cases) {
    // Text() would otherwise still hold the line from the round before, and the exact comparison
    // below would fail.
    Chipset.Machine.Accesses.clear();
    ASSERT_EQ(RunSetup(Case.Source), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(RecordAt(Page.Address()).NonceSource, Case.Value) << Case.Name;
    EXPECT_EQ(Chipset.Text(), std::string("[nonce-smm] ready: nonce from ") + Case.Name +
                                  ", kept in SMRAM, fingerprint " + FingerprintText(kTestNonce) +
                                  "; page at 0x9D000, outside the 3 SMRAM range(s); PM base 0x600; 4 CPU(s)\n");
  }
}

// The base is the register masked with 0xFF80. 0x481 loses its I/O space bit and gives 0x480;
// 0x10601 also loses bit 16 and gives 0x600; 0xFF81 gives 0xFF80, the highest base 16 bits can
// hold.
TEST_F(NonceRestoreSetupTest, TakesThePmBaseFromBits15To7) {
  // The first pair is spelled out because the braced list takes its element type from it.
  for (const auto &[Register, Base] : {std::pair<UINT32, UINT16>{0x481, 0x480}, {0xFF81, 0xFF80}, {0x10601, 0x600}}) {
    Chipset.PmBaseRegister = Register;
    Chipset.Machine.Accesses.clear();
    ASSERT_EQ(RunSetup(), EFI_SUCCESS) << Chipset.Text();
    EXPECT_EQ(State.PmBase, Base) << std::hex << Register;
  }
}

TEST_F(NonceRestoreSetupTest, TakesTheLastPageBelowTheEbdaSlot) {
  // A second page, mapped beside the fixture's own, which must exist before RunSetup because setup
  // writes the record into it. It ends at 0x9EFFF, exactly the allocation limit; the refusal cases
  // show that 0x9F000 is already too high.
  const LowPage Last(LowPage::kLast);
  Last.Fill(0xA5);
  Firmware.PageToGive = LowPage::kLast;
  ASSERT_EQ(RunSetup(), EFI_SUCCESS) << Chipset.Text();
  EXPECT_EQ(State.PageAddress, 0x9E000u);
  EXPECT_EQ(RecordAt(Last.Address()).Signature, 0x504E4E54u);
  EXPECT_TRUE(Last.Holds(0, sizeof(NONCE_PAGE)));
}

struct Refusal {
  const char *Reason;
  // Not always the status the firmware gave: a device error from GetCapabilities comes back as
  // EFI_UNSUPPORTED, and an unusable page as EFI_OUT_OF_RESOURCES even though the allocation
  // itself succeeded.
  EFI_STATUS Status;
  std::function<void(FakeFirmware &, FakeChipset &)> Break;
  bool PageWritten = false;  // refused only after the record went into the page: the page is then cleared
};

class NonceRestoreSetupRefusalTest : public NonceRestoreSetupTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NonceRestoreSetupRefusalTest, NamesTheReasonAndLeavesNothingBehind) {
  const Refusal &Case = GetParam();
  // Runs after SetUp has built a working machine, so each case differs from the successful setup
  // by its one fault.
  Case.Break(Firmware, Chipset);
  EXPECT_EQ(RunSetup(), Case.Status);
  EXPECT_EQ(Chipset.Text(), std::string("[nonce-smm] not set up: ") + Case.Reason + "\n");
  EXPECT_TRUE(Firmware.Handlers.empty());
  // This holds for a failed handler registration too, so a table published before that point has
  // to be withdrawn.
  EXPECT_TRUE(Firmware.Tables.empty());
  // Both lists are empty when setup refuses before asking for a page. Once a page was given, even
  // an unusable one, the same address must appear in both.
  EXPECT_EQ(Firmware.Freed, Firmware.Allocated) << "every page given back";
  // A page address of 0 is what the SMI handler takes as not set up, and it then refuses to
  // restore.
  EXPECT_EQ(State.PageAddress, 0u);
  EXPECT_EQ(State.Smst, nullptr);
  EXPECT_TRUE(std::all_of(State.Nonce, State.Nonce + NONCE_SIZE, [](UINT8 B) { return B == 0; }));
  EXPECT_TRUE(Page.Holds(Case.PageWritten ? 0x00 : 0xA5)) << "the nonce stays out of the page";
  EXPECT_EQ(Chipset.PciAddress, 0x80000010u) << "the PCI address register is put back";
}

// Several cases sit right at a boundary. The shortened last range leaves just the final byte of
// the SMM system table uncovered; a PMBASE of 0x07F masks to 0; 0x29181AF4 has the right device ID
// in its upper half but another vendor below; kAddress + 0x800 is not page aligned; and the
// one-byte range at kAddress + 0xFFF overlaps only the page's last byte. The two cases ending in
// true fail after the record was written, so they expect a zeroed page.
INSTANTIATE_TEST_SUITE_P(
    EachFault, NonceRestoreSetupRefusalTest,
    ::testing::Values(
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.HasSmmBase = false; }},
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.InSmm = FALSE; }},
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.SmstSignature = 0x54535953; }},
        Refusal{"no SMM access protocol, so no SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.HasSmmAccess = false; }},
        Refusal{"the SMM access protocol gives no SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.CapabilitiesStatus = EFI_DEVICE_ERROR; }},
        Refusal{"the SMM access protocol gives no SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.SmramSizeExtra = sizeof(EFI_SMRAM_DESCRIPTOR) / 2; }},
        Refusal{"the SMRAM map has more ranges than this driver keeps", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.resize(9, SmramRange(0x30000, 0x10000)); }},
        Refusal{"the SMRAM map is empty", EFI_UNSUPPORTED, [](FakeFirmware &F, FakeChipset &) { F.Smram.clear(); }},
        Refusal{"the SMRAM map holds an empty range or one past the end of memory", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram[0].PhysicalSize = 0; }},
        Refusal{"the driver's own data lies outside the SMRAM map, so the map is wrong", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.erase(F.Smram.begin() + 1); }},
        Refusal{"the SMM system table lies outside the SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.pop_back(); }},
        Refusal{"the SMM system table lies outside the SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.back().PhysicalSize -= 1; }},
        Refusal{"the device at PCI 00:1f.0 is not the ICH9 LPC bridge (8086:2918)", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.LpcId = 0xFFFFFFFF; }},  // an empty slot
        Refusal{"the device at PCI 00:1f.0 is not the ICH9 LPC bridge (8086:2918)", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.LpcId = 0x29168086; }},  // another Intel device
        Refusal{"the device at PCI 00:1f.0 is not the ICH9 LPC bridge (8086:2918)", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.LpcId = 0x29181AF4; }},  // the device ID, another vendor
        Refusal{"the LPC bridge gives no power-management I/O base", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.PmBaseRegister = 0x600; }},  // not in I/O space
        Refusal{"the LPC bridge gives no power-management I/O base", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.PmBaseRegister = 0x001; }},
        Refusal{"the LPC bridge gives no power-management I/O base", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.PmBaseRegister = 0x07F; }},  // bits below 7 only
        Refusal{"the LPC bridge does not decode the power-management block (ACPI_EN clear)", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.AcpiControl = 0x00; }},
        Refusal{"no page of reserved memory below 0x9F000", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.AllocateStatus = EFI_OUT_OF_RESOURCES; }},
        Refusal{"no page of reserved memory below 0x9F000", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = 0x9F000; }},  // the EBDA slot
        Refusal{"no page of reserved memory below 0x9F000", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = 0xFF000; }},  // below 1 MiB, above the slot
        Refusal{"no page of reserved memory below 0x9F000", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = LowPage::kAddress + 0x800; }},
        Refusal{"no page of reserved memory below 0x9F000", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = 0; }},
        Refusal{"the page given for the nonce lies in SMRAM", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.push_back(SmramRange(LowPage::kAddress + 0xFFF, 1)); }},
        Refusal{"the page could not be published as a configuration table", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.InstallStatus = EFI_OUT_OF_RESOURCES; }, true},
        Refusal{"the SMI handler could not be registered", EFI_INVALID_PARAMETER,
                [](FakeFirmware &F, FakeChipset &) { F.RegisterStatus = EFI_INVALID_PARAMETER; }, true}));

}  // namespace

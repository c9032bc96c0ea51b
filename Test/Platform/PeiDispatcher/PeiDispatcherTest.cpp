// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dispatch as a PEI Foundation does it: dependency expressions against the installed PPIs, passes
// until nothing more can run, the PEIMs left over explained, images loaded in place.
#include <gtest/gtest.h>

#include "DispatcherFixtures.h"
#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/FlashBytes.h"

namespace tarnvale::test {
namespace {

// The PPI that the PEIM of peim.fv pushes in its dependency expression. Tests that want that PEIM
// to run install it before Run; a test that wants it left over starts from an empty database.
const EFI_GUID kMasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;

TEST(PeiDispatcher, DispatchesAPeimOnceItsPpiIsInstalled) {
  const std::vector<UINT8> Bytes = LoadFixture("peim.fv");
  PPI_DATABASE Ppis = {};
  ASSERT_TRUE(InstallPpiGuid(&Ppis, &kMasterBootMode));
  DispatchRecord Record(&Ppis);
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Refused, 0u);
  EXPECT_EQ(Counts.Unsatisfied, 0u);
  // The count comes from the dispatcher and the vector from the recorded hook calls; both are
  // asserted, not expected, because element 0 is read next.
  ASSERT_EQ(Counts.Dispatched, 1u);
  ASSERT_EQ(Record.Dispatched.size(), 1u);
  const PEIM_CANDIDATE &Peim = Record.Dispatched[0];
  EXPECT_TRUE(GuidEquals(Peim.File.Name, kPeimName));
  EXPECT_EQ(Peim.Image.Format, PEIM_IMAGE_PE32);
  // The image lies inside its file, which lies inside the volume, and runs from its entry point there.
  EXPECT_GT(Peim.Image.Base, Peim.Address);
  EXPECT_LE(Peim.Image.Base + Peim.Image.Size, Peim.Address + Peim.File.Size);
  EXPECT_LE(Peim.Address + Peim.File.Size, kFixtureBase + Bytes.size());
  EXPECT_EQ(Peim.Image.EntryPoint, Peim.Image.Base + kFixtureEntryRva);
  // Stored as it runs: the bytes at the image base are its PE32 header.
  EXPECT_EQ(ReadFlash16(&Bytes[Peim.Image.Base - kFixtureBase]), 0x5A4D);
}

// The same volume as the test above with nothing installed, so the missing PPI alone decides the
// outcome. A false dependency is counted as unsatisfied, not as a refusal.
TEST(PeiDispatcher, LeavesAPeimWhoseDependencyIsFalseAndSaysWhy) {
  const std::vector<UINT8> Bytes = LoadFixture("peim.fv");
  PPI_DATABASE Ppis = {};
  DispatchRecord Record(&Ppis);
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Dispatched, 0u);
  EXPECT_EQ(Counts.Refused, 0u);
  ASSERT_EQ(Counts.Unsatisfied, 1u);
  ASSERT_EQ(Record.Unsatisfied.size(), 1u);
  CHAR8 Text[256];
  // The database is passed again because the explanation marks the pushed GUID as installed or
  // not.
  FormatUnsatisfiedPeim(&Record.Unsatisfied[0], &Ppis, Text, sizeof(Text));
  char Address[16];
  // The address is taken from the record, so the expected text does not depend on where the
  // packaging places the file in the volume.
  snprintf(Address, sizeof(Address), "0x%X", Record.Unsatisfied[0].Address);
  EXPECT_EQ(std::string(Text), "the file 6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871 at " + std::string(Address) +
                                   ": not dispatched, its dependency expression is false: "
                                   "PUSH 7408D748-FC8C-4EE6-9288-C4BEC092A410 (not installed), END");
}

// order.fv: a raw file, LATE (waits for the PPI EARLY's dispatch installs), EARLY (no dependency).
TEST(PeiDispatcher, APpiInstalledByOnePeimLetsALaterPassDispatchAnother) {
  const std::vector<UINT8> Bytes = LoadFixture("order.fv");
  PPI_DATABASE Ppis = {};
  DispatchRecord Record(&Ppis);
  // Installing from the dispatch callback makes the PPI appear in the middle of Run. The first
  // pass leaves LATE waiting and runs EARLY; only then is LATE's expression true, so it takes
  // another pass over the files to reach it.
  Record.OnDispatch = [](DispatchRecord *Self, const PEIM_CANDIDATE &Peim) {
    if (GuidEquals(Peim.File.Name, kEarlyName)) {
      InstallPpiGuid(Self->Ppis, &kEarlyPpi);
    }
  };
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Refused, 0u);
  EXPECT_EQ(Counts.Unsatisfied, 0u);
  ASSERT_EQ(Record.Dispatched.size(), 2u);
  EXPECT_TRUE(GuidEquals(Record.Dispatched[0].File.Name, kEarlyName));
  EXPECT_TRUE(GuidEquals(Record.Dispatched[1].File.Name, kLateName));
  EXPECT_LT(Record.Dispatched[1].Address, Record.Dispatched[0].Address);  // LATE lies first

  // The control run: no callback is set, so nothing installs the PPI. EARLY still runs and LATE is
  // left over, which shows that the install above is what released LATE.
  PPI_DATABASE Empty = {};
  DispatchRecord Alone(&Empty);
  const PEI_DISPATCH_COUNTS Without = Alone.Run(RegionOf(Bytes));
  EXPECT_EQ(Without.Dispatched, 1u);
  ASSERT_EQ(Alone.Unsatisfied.size(), 1u);
  EXPECT_TRUE(GuidEquals(Alone.Unsatisfied[0].File.Name, kLateName));
}

TEST(PeiDispatcher, APeimWithoutADependencySectionRunsAtOnce) {
  // no_depex.fv runs against an empty database. named.fv does carry a dependency section and gets
  // its PPI below, as the contrast for the Depex check.
  for (const char *Name : {"no_depex.fv", "named.fv"}) {
    const std::vector<UINT8> Bytes = LoadFixture(Name);
    PPI_DATABASE Ppis = {};
    if (std::string(Name) == "named.fv") {
      InstallPpiGuid(&Ppis, &kMasterBootMode);
    }
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    EXPECT_EQ(Counts.Refused, 0u) << Name;
    ASSERT_EQ(Counts.Dispatched, 1u) << Name;
    EXPECT_TRUE(GuidEquals(Record.Dispatched[0].File.Name, kPeimName)) << Name;
    // Comparing the two conditions checks both directions: Depex is null for no_depex.fv and must
    // not be null for named.fv.
    EXPECT_EQ(Record.Dispatched[0].Depex == nullptr, std::string(Name) == "no_depex.fv") << Name;
  }
}

// The same volume in flash 64 KiB above the place it was built for: its image is linked elsewhere.
TEST(PeiDispatcher, RefusesAnImageLinkedForAnotherPlace) {
  const std::vector<UINT8> Bytes = LoadFixture("peim.fv");
  PPI_DATABASE Ppis = {};
  InstallPpiGuid(&Ppis, &kMasterBootMode);
  DispatchRecord Record(&Ppis);
  // Only the address the region claims changes; the bytes, and so every checksum, stay as built.
  // The volume therefore opens, and the refusal comes from the image check.
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes, kFixtureBase + 0x10000));
  EXPECT_EQ(Counts.Dispatched, 0u);
  ASSERT_EQ(Record.Refusals.size(), 1u);
  const DISPATCH_FINDING &Finding = Record.Refusals[0];
  EXPECT_EQ(Finding.Subject, DISPATCH_SUBJECT_PE32_IMAGE);
  EXPECT_EQ(Finding.Fault, FINDING_IMAGE_BASE);
  // A PE32 image must be linked at the address where it lies, so the expected base is the
  // finding's own address, and the header still holds the one 0x10000 lower.
  EXPECT_EQ(Finding.Expected, Finding.Address);
  EXPECT_EQ(Finding.Found, Finding.Address - 0x10000);
  char Expected[200];
  snprintf(Expected, sizeof(Expected),
           "the PE32 image of file 6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871 at 0x%X: the image base is 0x%X, expected 0x%X",
           Finding.Address, Finding.Address - 0x10000, Finding.Address);
  EXPECT_EQ(FindingText(Finding), Expected);
}

TEST(PeiDispatcher, DispatchesATeImageInPlaceAndRefusesItLinkedElsewhere) {
  const std::vector<UINT8> Bytes = LoadFixture("peim_te.fv");
  PPI_DATABASE Ppis = {};
  InstallPpiGuid(&Ppis, &kMasterBootMode);
  DispatchRecord Record(&Ppis);
  ASSERT_EQ(Record.Run(RegionOf(Bytes)).Dispatched, 1u);
  const PEIM_IMAGE &Image = Record.Dispatched[0].Image;
  EXPECT_EQ(Image.Format, PEIM_IMAGE_TE);
  EXPECT_EQ(ReadFlash16(&Bytes[Image.Base - kFixtureBase]), 0x5A56);  // the TE header lies at Base
  EXPECT_GT(Image.EntryPoint, Image.Base);
  EXPECT_LT(Image.EntryPoint, Image.Base + Image.Size);

  DispatchRecord Elsewhere(&Ppis);
  // Moved down this time, so the base in the header is 0x10000 above the expected one, the
  // opposite sign to the PE32 test.
  EXPECT_EQ(Elsewhere.Run(RegionOf(Bytes, kFixtureBase - 0x10000)).Dispatched, 0u);
  ASSERT_EQ(Elsewhere.Refusals.size(), 1u);
  EXPECT_EQ(Elsewhere.Refusals[0].Subject, DISPATCH_SUBJECT_TE_IMAGE);
  EXPECT_EQ(Elsewhere.Refusals[0].Fault, FINDING_TE_IMAGE_BASE);
  // Found is compared with Expected, not with an address: a TE header lies StrippedSize - 40 bytes
  // above its image base, here 0x138 - 0x28 = 0x110.
  EXPECT_EQ(Elsewhere.Refusals[0].Found, Elsewhere.Refusals[0].Expected + 0x10000);
}

// Broken TE headers in a volume the packaging sealed again: only the loader can refuse them.
TEST(PeiDispatcher, RefusesABrokenTeHeaderInASealedFile) {
  const std::vector<UINT8> Sound = LoadFixture("peim_te.fv");
  PPI_DATABASE Ppis = {};
  InstallPpiGuid(&Ppis, &kMasterBootMode);
  // The sound volume is dispatched first to learn where the TE header lies, so that its
  // StrippedSize, at offset 6 of the header, can be read from the bytes.
  DispatchRecord Reference(&Ppis);
  ASSERT_EQ(Reference.Run(RegionOf(Sound)).Dispatched, 1u);
  const UINT32 At = Reference.Dispatched[0].Image.Base;
  const UINT32 Stripped = ReadFlash16(&Sound[At - kFixtureBase + 6]);
  const struct {
    const char *Name;
    DISPATCH_FAULT Fault;
    std::string Message;
  } Cases[] = {
      {"te_signature.fv", FINDING_TE_SIGNATURE, "the TE signature is 0x5A57, expected 0x5A56"},
      {"te_stripped_size_less.fv", FINDING_TE_STRIPPED_SIZE,
       "StrippedSize 0x130 does not fit: the sections end at 0x158, the stored bytes at 0x150"},
      {"te_stripped_size_more.fv", FINDING_TE_STRIPPED_SIZE,
       "StrippedSize 0x140 does not fit: the sections end at 0x148, the stored bytes at 0x150"},
  };
  // The sections end at RVA 0x260, which is 0x260 - StrippedSize + 0x28 from the TE header: 0x150
  // for 0x138, matching the stored bytes. 0x130 gives 0x158 and 0x140 gives 0x148, the offsets in
  // the messages.
  ASSERT_EQ(Stripped, 0x138u);  // the wording above counts on the fixture's layout
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    // A new record for each volume keeps the refusals apart, while the database is shared because
    // nothing here installs into it during a run.
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    EXPECT_EQ(Counts.Dispatched, 0u) << Case.Name;
    ASSERT_EQ(Record.Refusals.size(), 1u) << Case.Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.Name << ": " << FindingText(Finding);
    const std::string Text = FindingText(Finding);
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix;
    // the address after it is left open.
    EXPECT_EQ(Text.rfind("the TE image of file 6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871 at ", 0), 0u) << Text;
    EXPECT_NE(Text.find(Case.Message), std::string::npos) << Case.Name << ": " << Text;
  }
}

TEST(PeiDispatcher, RefusesThePeimsBeyondItsCapacity) {
  const std::vector<UINT8> Bytes = LoadFixture("many.fv");
  PPI_DATABASE Ppis = {};
  // The database is empty, so the files that run need no PPI, and capacity alone decides which one
  // is left out.
  DispatchRecord Record(&Ppis);
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Dispatched, PEI_DISPATCH_CAPACITY);
  ASSERT_EQ(Record.Refusals.size(), 1u);
  EXPECT_EQ(Record.Refusals[0].Fault, FINDING_TOO_MANY_PEIMS);
  // The fixture numbers its files from 0 in the last GUID byte, so the first file beyond a
  // capacity of 8 carries the number 8.
  EXPECT_EQ(Record.Refusals[0].Guid.Data4[7], PEI_DISPATCH_CAPACITY);  // the ninth file
}

TEST(PeiDispatcher, ARefusedVolumeIsReportedOnceAndNothingRuns) {
  const std::vector<UINT8> Bytes = LoadFixture("volume_checksum.fv");
  PPI_DATABASE Ppis = {};
  // With the PPI installed, a missing dependency cannot be the reason that nothing runs.
  InstallPpiGuid(&Ppis, &kMasterBootMode);
  DispatchRecord Record(&Ppis);
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Refused, 1u);
  // Both counts are unsigned, so a sum of 0 means each is 0: no PEIM was run or even reported as
  // waiting.
  EXPECT_EQ(Counts.Dispatched + Counts.Unsatisfied, 0u);
  ASSERT_EQ(Record.Refusals.size(), 1u);
  EXPECT_EQ(Record.Refusals[0].Fault, FINDING_VOLUME_CHECKSUM);
}

}  // namespace
}  // namespace tarnvale::test

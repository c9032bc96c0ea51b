// The files of a volume: each broken file is refused, named, and nothing of it is dispatched.
#include <gtest/gtest.h>

#include "DispatcherFixtures.h"
#include "Guid/MasterBootModePpi.h"

namespace tarnvale::test {
namespace {

TEST(FirmwareFile, RefusesABrokenPeimFileNamingWhatIsWrong) {
  const struct {
    const char *Name;
    DISPATCH_FAULT Fault;
    EFI_GUID File;
    const char *Message;
  } Cases[] = {
      // A broken header ends the walk: EARLY, after LATE and free to run, is not reached.
      {"file_header_checksum.fv", FINDING_FILE_HEADER_CHECKSUM, kLateName, ": the header checksum is 0x"},
      {"file_data_checksum.fv", FINDING_FILE_DATA_CHECKSUM, kPeimName, ": the data checksum is 0x"},
      {"file_fixed_checksum.fv", FINDING_FILE_FIXED_CHECKSUM, kPeimName,
       ": the data checksum is 0x5A, expected 0xAA for a file without a data checksum"},
      {"file_size.fv", FINDING_FILE_SIZE, kPeimName, ": the file size is 0x"},
      {"file_state.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x17, not data-valid: the file is not used"},
      {"section_size.fv", FINDING_SECTION_SIZE, kPeimName, ": the section at file offset 0x18 has size 0x"},
      {"no_image.fv", FINDING_NO_IMAGE_SECTION, kPeimName, ": no PE32 or TE section"},
      {"bad_depex.fv", FINDING_DEPEX_OPERAND, kPeimName,
       ": the dependency expression's AND at offset 0x11 has no operand to take"},
  };
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    PPI_DATABASE Ppis = {};
    const EFI_GUID MasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
    ASSERT_TRUE(InstallPpiGuid(&Ppis, &MasterBootMode));
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    EXPECT_EQ(Counts.Dispatched, 0u) << Case.Name;
    EXPECT_EQ(Counts.Unsatisfied, 0u) << Case.Name;
    ASSERT_EQ(Record.Refusals.size(), 1u) << Case.Name;
    ASSERT_EQ(Counts.Refused, 1u) << Case.Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.Name << ": " << FindingText(Finding);
    EXPECT_EQ(Finding.Subject, DISPATCH_SUBJECT_FILE) << Case.Name;
    const std::string Text = FindingText(Finding);
    EXPECT_EQ(Text.rfind("the file " + GuidText(Case.File) + " at 0xFFFE", 0), 0u) << Text;
    EXPECT_NE(Text.find(Case.Message), std::string::npos) << Case.Name << ": " << Text;
  }
}

// Checksum refusals give the stored value and the one the bytes need; one bit was flipped.
TEST(FirmwareFile, ChecksumRefusalsGiveStoredAndNeededValues) {
  for (const char *Name : {"file_header_checksum.fv", "file_data_checksum.fv"}) {
    const std::vector<UINT8> Bytes = LoadFixture(Name);
    PPI_DATABASE Ppis = {};
    DispatchRecord Record(&Ppis);
    Record.Run(RegionOf(Bytes));
    ASSERT_EQ(Record.Refusals.size(), 1u) << Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    const UINT64 Difference = (Finding.Found - Finding.Expected) & 0xFF;
    EXPECT_TRUE(Difference == 1 || Difference == 0xFF) << Name << ": " << FindingText(Finding);
  }
}

TEST(FirmwareFile, AnOversizedFileIsMeasuredAgainstWhatIsLeftOfTheVolume) {
  const std::vector<UINT8> Bytes = LoadFixture("file_size.fv");
  PPI_DATABASE Ppis = {};
  DispatchRecord Record(&Ppis);
  Record.Run(RegionOf(Bytes));
  ASSERT_EQ(Record.Refusals.size(), 1u);
  const DISPATCH_FINDING &Finding = Record.Refusals[0];
  EXPECT_EQ(Finding.Found, Finding.Expected + 8);  // the fixture's size runs 8 bytes past the end
  EXPECT_EQ(Finding.Expected, kFixtureBase + 0x1000u - Finding.Address);
}

// Fewer bytes than a file header left at the end, not erased: a file cut short, not free space.
TEST(FirmwareFile, AHeaderCutShortByTheVolumesEndIsRefused) {
  const std::vector<UINT8> Bytes = LoadFixture("file_truncated.fv");
  PPI_DATABASE Ppis = {};
  const EFI_GUID MasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
  ASSERT_TRUE(InstallPpiGuid(&Ppis, &MasterBootMode));
  DispatchRecord Record(&Ppis);
  const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
  EXPECT_EQ(Counts.Dispatched, 1u);  // the PEIM before it is sound
  ASSERT_EQ(Record.Refusals.size(), 1u);
  EXPECT_EQ(Record.Refusals[0].Fault, FINDING_FILE_TRUNCATED);
  EXPECT_EQ(FindingText(Record.Refusals[0]),
            "the firmware volume at 0xFFFE0000: the file header at offset 0xFF0 runs past the volume's end at 0x1000");
}

}  // namespace
}  // namespace tarnvale::test

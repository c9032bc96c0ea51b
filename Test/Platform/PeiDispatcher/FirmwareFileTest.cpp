// The files of a volume: each broken file is refused, named, and nothing of it is dispatched; files
// are used or passed over as their states and names say.
#include <gtest/gtest.h>

#include "DispatcherFixtures.h"
#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/FlashBytes.h"
#include "PeiDispatcher/PiFirmwareFile.h"

namespace tarnvale::test {
namespace {

const EFI_GUID kMasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;

std::string Hex(UINT32 Value) {
  char Text[16];
  snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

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
      {"file_last_byte.fv", FINDING_FILE_DATA_CHECKSUM, kPeimName, ": the data checksum is 0x"},
      {"file_fixed_checksum.fv", FINDING_FILE_FIXED_CHECKSUM, kPeimName,
       ": the data checksum is 0x5A, expected 0xAA for a file without a data checksum"},
      {"file_size.fv", FINDING_FILE_SIZE, kPeimName, ": the file size is 0x"},
      // Header written, data not yet; header invalid (the highest bit, above deleted); a reserved bit set.
      {"file_state.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x3, not data-valid: the file is not used"},
      {"file_header_invalid.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x37, not data-valid"},
      {"file_state_reserved.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x47, not data-valid"},
      {"section_size.fv", FINDING_SECTION_SIZE, kPeimName, ": the section at file offset 0x18 has size 0x"},
      {"no_image.fv", FINDING_NO_IMAGE_SECTION, kPeimName, ": no PE32 or TE section"},
      {"bad_depex.fv", FINDING_DEPEX_OPERAND, kPeimName,
       ": the dependency expression's AND at offset 0x11 has no operand to take"},
  };
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    PPI_DATABASE Ppis = {};
    ASSERT_TRUE(InstallPpiGuid(&Ppis, &kMasterBootMode));
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    EXPECT_EQ(Counts.Dispatched, 0u) << Case.Name;
    EXPECT_EQ(Counts.Unsatisfied, 0u) << Case.Name;
    EXPECT_EQ(Counts.PassedOver, 0u) << Case.Name;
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
  for (const char *Name : {"file_header_checksum.fv", "file_data_checksum.fv", "file_last_byte.fv"}) {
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

// Files a PEI Foundation uses as they are; State as read with the erase polarity taken out.
TEST(FirmwareFile, DispatchesAPeimInEveryFormPiAllows) {
  const EFI_GUID Unnamed = {};
  const struct {
    const char *Name;
    UINT8 Type;
    UINT8 State;
    const EFI_GUID &File;
  } Cases[] = {
      {"peim.fv", EFI_FV_FILETYPE_PEIM, 0x07, kPeimName},
      {"marked.fv", EFI_FV_FILETYPE_PEIM, 0x0F, kPeimName},  // marked for update, still data-valid, no other copy
      {"combined.fv", EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, 0x07, kPeimName},
      {"pad_24.fv", EFI_FV_FILETYPE_PEIM, 0x07, kPeimName},      // after a pad file that is a bare header
      {"zero_name.fv", EFI_FV_FILETYPE_PEIM, 0x07, Unnamed},     // the name of the pad file before it
      {"polarity_0.fv", EFI_FV_FILETYPE_PEIM, 0x07, kPeimName},  // states and free space inverted
  };
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    PPI_DATABASE Ppis = {};
    ASSERT_TRUE(InstallPpiGuid(&Ppis, &kMasterBootMode));
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    EXPECT_EQ(Counts.Refused, 0u) << Case.Name << ": " << (Record.Refusals.empty() ? "" : FindingText(Record.Refusals[0]));
    EXPECT_EQ(Counts.PassedOver + Counts.Unsatisfied, 0u) << Case.Name;
    ASSERT_EQ(Record.Dispatched.size(), 1u) << Case.Name;
    const PEIM_CANDIDATE &Peim = Record.Dispatched[0];
    EXPECT_TRUE(GuidEquals(Peim.File.Name, Case.File)) << Case.Name;
    EXPECT_EQ(Peim.File.Type, Case.Type) << Case.Name;
    EXPECT_EQ(Peim.File.State, Case.State) << Case.Name;
    EXPECT_GT(Peim.Image.Base, Peim.Address) << Case.Name;
    EXPECT_LE(Peim.Image.Base + Peim.Image.Size, Peim.Address + Peim.File.Size) << Case.Name;
  }
}

// Two files of one name, or a deleted one. Which copy runs, and what the other one gets: a deleted file
// and an update's old copy are passed over, a plain second copy is refused; each names the copy used.
TEST(FirmwareFile, UsesOneCopyOfANameAndSaysWhatBecameOfTheOther) {
  enum Runs { kNone, kFirst, kSecond };
  const struct {
    const char *Name;
    Runs Dispatched;
    DISPATCH_FAULT Other;
    const char *Message;  // {used}: the address of the copy dispatched
  } Cases[] = {
      {"deleted.fv", kNone, FINDING_FILE_DELETED, ": deleted (state 0x17)"},
      // Marked for update and then deleted, its data damaged since: still only passed over.
      {"deleted_copy.fv", kSecond, FINDING_FILE_DELETED, ": deleted (state 0x1F)"},
      {"update_cut_short.fv", kSecond, FINDING_FILE_SUPERSEDED,
       ": marked for update (state 0xF), and the copy at {used} is data-valid: an update cut short"},
      {"update_cut_short_reversed.fv", kFirst, FINDING_FILE_SUPERSEDED,
       ": marked for update (state 0xF), and the copy at {used} is data-valid: an update cut short"},
      {"duplicate.fv", kFirst, FINDING_FILE_DUPLICATE, ": a second copy of the file at {used}: a name is used once"},
      {"two_marked.fv", kFirst, FINDING_FILE_DUPLICATE, ": a second copy of the file at {used}: a name is used once"},
  };
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    PPI_DATABASE Ppis = {};
    ASSERT_TRUE(InstallPpiGuid(&Ppis, &kMasterBootMode));
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(RegionOf(Bytes));
    const bool Refused = Case.Other == FINDING_FILE_DUPLICATE;
    EXPECT_EQ(Counts.Refused, Refused ? 1u : 0u) << Case.Name;
    EXPECT_EQ(Counts.PassedOver, Refused ? 0u : 1u) << Case.Name;
    const std::vector<DISPATCH_FINDING> &Others = Refused ? Record.Refusals : Record.PassedOver;
    ASSERT_EQ(Others.size(), 1u) << Case.Name;
    const DISPATCH_FINDING &Other = Others[0];
    EXPECT_EQ(Other.Fault, Case.Other) << Case.Name << ": " << FindingText(Other);
    EXPECT_TRUE(GuidEquals(Other.Guid, kPeimName)) << Case.Name;
    ASSERT_EQ(Record.Dispatched.size(), Case.Dispatched == kNone ? 0u : 1u) << Case.Name;
    std::string Message = Case.Message;
    if (Case.Dispatched != kNone) {
      const UINT32 Used = Record.Dispatched[0].Address;
      EXPECT_TRUE(GuidEquals(Record.Dispatched[0].File.Name, kPeimName)) << Case.Name;
      EXPECT_EQ(Used < Other.Address, Case.Dispatched == kFirst) << Case.Name;
      const size_t At = Message.find("{used}");
      if (At != std::string::npos) {
        Message.replace(At, 6, Hex(Used));
      }
    }
    const std::string Text = FindingText(Other);
    EXPECT_EQ(Text.rfind("the file " + GuidText(kPeimName) + " at " + Hex(Other.Address) + ": ", 0), 0u) << Text;
    EXPECT_NE(Text.find(Message), std::string::npos) << Case.Name << ": " << Text;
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
  ASSERT_TRUE(InstallPpiGuid(&Ppis, &kMasterBootMode));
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

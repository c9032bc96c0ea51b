// SPDX-License-Identifier: BSD-2-Clause-Patent
// The files of a volume: each broken file is refused, named, and nothing of it is dispatched; files
// are used or passed over as their states and names say.
#include <gtest/gtest.h>

#include "DispatcherFixtures.h"
#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/FirmwareFile.h"
#include "PeiDispatcher/FlashBytes.h"
#include "PeiDispatcher/PiFirmwareFile.h"

namespace tarnvale::test {
namespace {

const EFI_GUID kMasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
constexpr size_t kStateField = __builtin_offsetof(EFI_FFS_FILE_HEADER, State);

std::string Hex(UINT32 Value) {
  char Text[16];
  snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

// The volume offsets of the files named Name, in volume order.
std::vector<UINT32> OffsetsOf(const std::vector<UINT8> &Bytes, const EFI_GUID &Name) {
  const FLASH_REGION Flash = RegionOf(Bytes);
  FIRMWARE_VOLUME Volume = {};
  DISPATCH_FINDING Finding = {};
  std::vector<UINT32> Offsets;
  if (!OpenFirmwareVolume(&Flash, &Volume, &Finding)) {
    return Offsets;
  }
  UINT32 Cursor = Volume.FirstFileOffset;
  FFS_FILE File;
  while (NextFirmwareFile(&Volume, &Cursor, &File, &Finding) == FILE_WALK_FOUND) {
    if (GuidEquals(File.Name, Name)) {
      Offsets.push_back(File.Offset);
    }
  }
  return Offsets;
}

// The state byte of the file at Offset as a volume of that erase polarity stores State (written as with
// polarity 0); the header checksum leaves it out.
VOID WriteState(std::vector<UINT8> *Bytes, UINT32 Offset, UINT8 State, bool ErasedIsOne) {
  (*Bytes)[Offset + kStateField] = ErasedIsOne ? static_cast<UINT8>(~State) : State;
}

struct Polarity {
  const char *Name;
  bool ErasedIsOne;
};

DispatchRecord DispatchWithBootMode(const std::vector<UINT8> &Bytes, PPI_DATABASE *Ppis) {
  InstallPpiGuid(Ppis, &kMasterBootMode);
  DispatchRecord Record(Ppis);
  Record.Run(RegionOf(Bytes));
  return Record;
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
      {"file_size_23.fv", FINDING_FILE_SIZE, kPeimName, ": the file size is 0x17, outside the 0x18 to 0x"},
      // Header written, data not yet; header invalid (the highest bit, above deleted); a reserved bit set.
      {"file_state.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x3, not data-valid: the file is not used"},
      {"file_header_invalid.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x37, not data-valid"},
      {"file_state_reserved.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x47, not data-valid"},
      {"file_state_data_unwritten.fv", FINDING_FILE_STATE, kPeimName, ": the state is 0x3, not data-valid"},
      {"section_size.fv", FINDING_SECTION_SIZE, kPeimName, ": the section at file offset 0x18 has size 0x"},
      {"section_size_3.fv", FINDING_SECTION_SIZE, kPeimName, ": the section at file offset 0x18 has size 0x3,"},
      // The image section, the file's last, one byte longer than what is left of the file.
      {"image_past_file.fv", FINDING_SECTION_SIZE, kPeimName, ": the section at file offset 0x"},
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
      {"no_ui.fv", EFI_FV_FILETYPE_PEIM, 0x07, kPeimName},       // its image section ends at the file's end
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
  // The PEIM 8 bytes past the end; a raw file after the PEIM one byte past it.
  for (const char *Name : {"file_size.fv", "file_past_end.fv"}) {
    const std::vector<UINT8> Bytes = LoadFixture(Name);
    PPI_DATABASE Ppis = {};
    const DispatchRecord Record = DispatchWithBootMode(Bytes, &Ppis);
    ASSERT_EQ(Record.Refusals.size(), 1u) << Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    EXPECT_EQ(Finding.Fault, FINDING_FILE_SIZE) << Name;
    EXPECT_EQ(Finding.Found, Finding.Expected + (std::string(Name) == "file_size.fv" ? 8 : 1)) << Name;
    EXPECT_EQ(Finding.Expected, kFixtureBase + 0x1000u - Finding.Address) << Name;
  }
  // The same raw file ending exactly at the volume's end is sound, and the PEIM before it runs.
  const std::vector<UINT8> AtEnd = LoadFixture("file_at_end.fv");
  PPI_DATABASE Ppis = {};
  const DispatchRecord Record = DispatchWithBootMode(AtEnd, &Ppis);
  EXPECT_TRUE(Record.Refusals.empty()) << FindingText(Record.Refusals.at(0));
  EXPECT_EQ(Record.Dispatched.size(), 1u);
}

// PI: a file's state is the highest bit set in its state byte, erase polarity taken out. Data-valid (0x04) or
// marked for update (0x08) is used, deleted (0x10) is passed over; every other is refused: no bit set, header
// under construction (0x01), header valid (0x02), header invalid (0x20), the reserved 0x40 and 0x80; the bits
// below the highest do not matter. The header checksum leaves the state byte out, so each of the 256 values is
// written into a sound volume of each polarity.
TEST(FirmwareFile, EveryStateByteIsReadByItsHighestSetBitInBothPolarities) {
  enum Outcome { kUsed, kPassedOver, kRefused };
  const struct {
    UINT8 Bit;  // 0: no bit set
    Outcome What;
  } ByHighestBit[] = {{0x80, kRefused}, {0x40, kRefused}, {0x20, kRefused}, {0x10, kPassedOver}, {0x08, kUsed},
                      {0x04, kUsed},    {0x02, kRefused}, {0x01, kRefused}, {0x00, kRefused}};
  for (const Polarity &Volume : {Polarity{"peim.fv", true}, Polarity{"polarity_0.fv", false}}) {
    const std::vector<UINT8> Sound = LoadFixture(Volume.Name);
    const std::vector<UINT32> At = OffsetsOf(Sound, kPeimName);
    ASSERT_EQ(At.size(), 1u) << Volume.Name;
    for (UINT32 State = 0; State <= 0xFF; ++State) {
      std::vector<UINT8> Bytes = Sound;
      WriteState(&Bytes, At[0], static_cast<UINT8>(State), Volume.ErasedIsOne);
      Outcome Expected = kRefused;
      for (const auto &Entry : ByHighestBit) {
        if ((State & Entry.Bit) != 0 || Entry.Bit == 0) {
          Expected = Entry.What;
          break;
        }
      }
      const std::string Case = std::string(Volume.Name) + " state " + Hex(State);
      PPI_DATABASE Ppis = {};
      const DispatchRecord Record = DispatchWithBootMode(Bytes, &Ppis);
      ASSERT_EQ(Record.Dispatched.size(), Expected == kUsed ? 1u : 0u) << Case;
      ASSERT_EQ(Record.PassedOver.size(), Expected == kPassedOver ? 1u : 0u) << Case;
      ASSERT_EQ(Record.Refusals.size(), Expected == kRefused ? 1u : 0u) << Case;
      if (Expected == kUsed) {
        EXPECT_EQ(Record.Dispatched[0].File.State, State) << Case;
        continue;
      }
      const DISPATCH_FINDING &Finding = Expected == kPassedOver ? Record.PassedOver[0] : Record.Refusals[0];
      EXPECT_EQ(Finding.Fault, Expected == kPassedOver ? FINDING_FILE_DELETED : FINDING_FILE_STATE) << Case;
      EXPECT_EQ(Finding.Found, State) << Case;
      EXPECT_EQ(Finding.Address, kFixtureBase + At[0]) << Case;
    }
  }
}

// Copies of one name in the states a PI update leaves them in: the old copy is marked for update, the new one
// written (its header, then its data) and made data-valid, then the old one deleted, after any earlier update's
// deleted copies. The data-valid copy runs, else the marked one; a deleted copy, or one whose state is none of
// these (under construction, header invalid, a reserved bit over data-valid or marked), is no copy of anything.
TEST(FirmwareFile, AmongCopiesOfANameTheDataValidOneRunsThenTheMarkedOne) {
  // States as written with erase polarity 0.
  constexpr UINT8 kValid = 0x07, kMarked = 0x0F, kDeleted = 0x17, kDeletedAfterUpdate = 0x1F;
  constexpr UINT8 kHeaderOnly = 0x03, kHeaderInvalid = 0x27, kReservedValid = 0x87, kReservedMarked = 0x8F;
  enum Kind { kRuns, kDeletedCopy, kSuperseded, kDuplicate, kBadState };
  struct Fate {
    Kind What;
    int Names = -1;  // the copy a superseded or duplicate one names: the one used instead
  };
  const struct {
    std::vector<UINT8> States;  // in volume order
    std::vector<Fate> Fates;
  } Cases[] = {
      {{kValid, kValid}, {{kRuns}, {kDuplicate, 0}}},
      {{kValid, kMarked}, {{kRuns}, {kSuperseded, 0}}},
      {{kMarked, kValid}, {{kSuperseded, 1}, {kRuns}}},
      {{kMarked, kMarked}, {{kRuns}, {kDuplicate, 0}}},
      // An update begun: the marked copy beside a deleted one, on either side, is the one in use.
      {{kDeleted, kMarked}, {{kDeletedCopy}, {kRuns}}},
      {{kMarked, kDeleted}, {{kRuns}, {kDeletedCopy}}},
      {{kDeletedAfterUpdate, kMarked}, {{kDeletedCopy}, {kRuns}}},
      {{kMarked, kDeletedAfterUpdate}, {{kRuns}, {kDeletedCopy}}},
      {{kDeleted, kValid}, {{kDeletedCopy}, {kRuns}}},
      {{kValid, kDeletedAfterUpdate}, {{kRuns}, {kDeletedCopy}}},
      {{kDeleted, kDeletedAfterUpdate}, {{kDeletedCopy}, {kDeletedCopy}}},
      // The new copy not yet data-valid: the marked one runs.
      {{kMarked, kHeaderOnly}, {{kRuns}, {kBadState}}},
      {{kMarked, kHeaderInvalid}, {{kRuns}, {kBadState}}},
      {{kHeaderOnly, kValid}, {{kBadState}, {kRuns}}},
      {{kValid, kHeaderInvalid}, {{kRuns}, {kBadState}}},
      // A reserved bit above data-valid or marked leaves neither.
      {{kReservedValid, kMarked}, {{kBadState}, {kRuns}}},
      {{kMarked, kReservedValid}, {{kRuns}, {kBadState}}},
      {{kValid, kReservedMarked}, {{kRuns}, {kBadState}}},
      {{kReservedMarked, kMarked}, {{kBadState}, {kRuns}}},
      // After an earlier update: a second begun, cut short, finished.
      {{kDeletedAfterUpdate, kMarked, kHeaderOnly}, {{kDeletedCopy}, {kRuns}, {kBadState}}},
      {{kDeletedAfterUpdate, kMarked, kValid}, {{kDeletedCopy}, {kSuperseded, 2}, {kRuns}}},
      {{kDeletedAfterUpdate, kDeletedAfterUpdate, kValid}, {{kDeletedCopy}, {kDeletedCopy}, {kRuns}}},
      {{kMarked, kMarked, kValid}, {{kSuperseded, 2}, {kSuperseded, 2}, {kRuns}}},
      {{kMarked, kValid, kValid}, {{kSuperseded, 1}, {kRuns}, {kDuplicate, 1}}},
      {{kDeleted, kMarked, kMarked}, {{kDeletedCopy}, {kRuns}, {kDuplicate, 1}}},
  };
  const Polarity Volumes[2][2] = {{{"duplicate.fv", true}, {"copies_2_polarity_0.fv", false}},
                                  {{"copies_3.fv", true}, {"copies_3_polarity_0.fv", false}}};
  for (const auto &Case : Cases) {
    for (const Polarity &Volume : Volumes[Case.States.size() - 2]) {
      std::vector<UINT8> Bytes = LoadFixture(Volume.Name);
      const std::vector<UINT32> At = OffsetsOf(Bytes, kPeimName);
      ASSERT_EQ(At.size(), Case.States.size()) << Volume.Name;
      std::string Name = Volume.Name;
      for (size_t Copy = 0; Copy < At.size(); ++Copy) {
        WriteState(&Bytes, At[Copy], Case.States[Copy], Volume.ErasedIsOne);
        Name += " " + Hex(Case.States[Copy]);
      }
      PPI_DATABASE Ppis = {};
      const DispatchRecord Record = DispatchWithBootMode(Bytes, &Ppis);
      size_t Runs = 0, Refused = 0, PassedOver = 0;
      for (size_t Copy = 0; Copy < At.size(); ++Copy) {
        const Fate &Expected = Case.Fates[Copy];
        const UINT32 Address = kFixtureBase + At[Copy];
        const std::string What = Name + ", copy " + std::to_string(Copy);
        if (Expected.What == kRuns) {
          ++Runs;
          ASSERT_EQ(Record.Dispatched.size(), 1u) << What;
          EXPECT_EQ(Record.Dispatched[0].Address, Address) << What;
          continue;
        }
        const bool Refusal = Expected.What == kDuplicate || Expected.What == kBadState;
        ++(Refusal ? Refused : PassedOver);
        const std::vector<DISPATCH_FINDING> &Findings = Refusal ? Record.Refusals : Record.PassedOver;
        const DISPATCH_FINDING *Found = nullptr;
        for (const DISPATCH_FINDING &Finding : Findings) {
          Found = Finding.Address == Address ? &Finding : Found;
        }
        ASSERT_NE(Found, nullptr) << What << (Refusal ? ": not refused" : ": not passed over");
        const DISPATCH_FAULT Faults[] = {FINDING_COUNT, FINDING_FILE_DELETED, FINDING_FILE_SUPERSEDED,
                                         FINDING_FILE_DUPLICATE, FINDING_FILE_STATE};
        EXPECT_EQ(Found->Fault, Faults[Expected.What]) << What << ": " << FindingText(*Found);
        if (Expected.Names >= 0) {
          EXPECT_EQ(Found->Expected, kFixtureBase + At[static_cast<size_t>(Expected.Names)]) << What;
        } else {
          EXPECT_EQ(Found->Found, Case.States[Copy]) << What;
        }
      }
      EXPECT_EQ(Record.Dispatched.size(), Runs) << Name;
      EXPECT_EQ(Record.Refusals.size(), Refused) << Name;
      EXPECT_EQ(Record.PassedOver.size(), PassedOver) << Name;
    }
  }
}

// One bit flipped in any byte of the PEIM's file but its state: in the header the header checksum catches it,
// the data checksum's own byte aside, which the data checksum catches, as it catches any byte after the header.
TEST(FirmwareFile, AFlippedBitAnywhereInTheFileIsCaughtByOneOfItsChecksums) {
  const std::vector<UINT8> Sound = LoadFixture("peim.fv");
  const std::vector<UINT32> At = OffsetsOf(Sound, kPeimName);
  ASSERT_EQ(At.size(), 1u);
  const UINT32 Size = ReadFlash24(&Sound[At[0] + __builtin_offsetof(EFI_FFS_FILE_HEADER, Size)]);
  const UINT32 DataChecksum = __builtin_offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1;
  for (UINT32 Offset = 0; Offset < Size; ++Offset) {
    if (Offset == kStateField) {
      continue;
    }
    for (const UINT8 Bit : {0x01, 0x80}) {
      std::vector<UINT8> Bytes = Sound;
      Bytes[At[0] + Offset] ^= Bit;
      PPI_DATABASE Ppis = {};
      const DispatchRecord Record = DispatchWithBootMode(Bytes, &Ppis);
      const std::string Case = "byte " + Hex(Offset) + " bit " + Hex(Bit);
      EXPECT_TRUE(Record.Dispatched.empty()) << Case;
      ASSERT_EQ(Record.Refusals.size(), 1u) << Case;
      const bool InHeader = Offset < sizeof(EFI_FFS_FILE_HEADER) && Offset != DataChecksum;
      EXPECT_EQ(Record.Refusals[0].Fault, InHeader ? FINDING_FILE_HEADER_CHECKSUM : FINDING_FILE_DATA_CHECKSUM)
          << Case << ": " << FindingText(Record.Refusals[0]);
    }
  }
}

// Free space starts where a whole file header's worth of bytes is erased: one byte written anywhere in the
// header after the last file makes it a header, which is refused, in either polarity.
TEST(FirmwareFile, OneWrittenByteWhereTheNextHeaderWouldStartIsNoFreeSpace) {
  for (const Polarity &Volume : {Polarity{"peim.fv", true}, Polarity{"polarity_0.fv", false}}) {
    const std::vector<UINT8> Sound = LoadFixture(Volume.Name);
    const std::vector<UINT32> At = OffsetsOf(Sound, kPeimName);
    ASSERT_EQ(At.size(), 1u) << Volume.Name;
    const UINT32 Size = ReadFlash24(&Sound[At[0] + __builtin_offsetof(EFI_FFS_FILE_HEADER, Size)]);
    const UINT32 Next = (At[0] + Size + 7) & ~7u;
    for (UINT32 Offset = Next; Offset < Next + sizeof(EFI_FFS_FILE_HEADER); ++Offset) {
      std::vector<UINT8> Bytes = Sound;
      ASSERT_EQ(Bytes[Offset], Volume.ErasedIsOne ? 0xFF : 0x00) << Volume.Name << " " << Hex(Offset);
      Bytes[Offset] ^= 0x01;
      PPI_DATABASE Ppis = {};
      const DispatchRecord Record = DispatchWithBootMode(Bytes, &Ppis);
      const std::string Case = std::string(Volume.Name) + " byte " + Hex(Offset);
      EXPECT_EQ(Record.Dispatched.size(), 1u) << Case;
      ASSERT_EQ(Record.Refusals.size(), 1u) << Case;
      EXPECT_EQ(Record.Refusals[0].Address, kFixtureBase + Next) << Case << ": " << FindingText(Record.Refusals[0]);
    }
  }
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

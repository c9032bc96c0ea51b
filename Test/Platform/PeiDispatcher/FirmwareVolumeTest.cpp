// SPDX-License-Identifier: BSD-2-Clause-Patent
// The volume header: a built volume opens; each broken header is refused with what was wrong.
#include <gtest/gtest.h>

#include "DispatcherFixtures.h"
#include "PeiDispatcher/FirmwareVolume.h"
#include "PeiDispatcher/PiFirmwareVolume.h"

namespace tarnvale::test {
namespace {

TEST(FirmwareVolume, OpensTheVolumesThePackagingBuilds) {
  const struct {
    const char *Name;
    UINT8 ErasedByte;
  } Cases[] = {{"peim.fv", 0xFF}, {"named.fv", 0xFF}, {"polarity_0.fv", 0x00}};
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    const FLASH_REGION Flash = RegionOf(Bytes);
    FIRMWARE_VOLUME Volume = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_TRUE(OpenFirmwareVolume(&Flash, &Volume, &Finding)) << Case.Name << ": " << FindingText(Finding);
    EXPECT_EQ(Volume.Length, 0x1000u) << Case.Name;
    EXPECT_EQ(Volume.Address, kFixtureBase) << Case.Name;
    EXPECT_EQ(Volume.ErasedByte, Case.ErasedByte) << Case.Name;
  }
}

// The files of a named volume start after its extended header (which the packaging puts in a pad file).
TEST(FirmwareVolume, FilesStartAfterTheHeaderOrTheExtendedHeader) {
  const struct {
    const char *Name;
    UINT32 FirstFile;  // the header with its block map is 0x48 bytes; 0x48 + pad file header + 0x14 -> 0x78
  } Cases[] = {{"peim.fv", 0x48}, {"named.fv", 0x78}};
  for (const auto &Case : Cases) {
    const std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    const FLASH_REGION Flash = RegionOf(Bytes);
    FIRMWARE_VOLUME Volume = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_TRUE(OpenFirmwareVolume(&Flash, &Volume, &Finding)) << Case.Name;
    EXPECT_EQ(Volume.FirstFileOffset, Case.FirstFile) << Case.Name;
  }
}

// Each header field at the edge it may reach: a region as long as the volume's header, or longer than the
// volume; a volume no longer than its header; a header a word longer than its block map (files start at the
// next 8-byte boundary); a block map of two entries; an extended header ending at the volume's end.
TEST(FirmwareVolume, OpensAVolumeAtEachEdgeOfItsHeader) {
  const struct {
    const char *Name;
    UINT32 RegionLength;  // 0: the whole fixture
    UINT32 Length;
    UINT32 FirstFile;
  } Cases[] = {
      {"peim.fv", 0x2000, 0x1000, 0x48},
      {"volume_header_only.fv", 0, 0x48, 0x48},
      {"volume_header_length_4a.fv", 0, 0x1000, 0x50},
      {"volume_block_map_two.fv", 0, 0x1000, 0x50},
      {"volume_ext_header_at_end.fv", 0, 0x1000, 0x1000},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    if (Case.RegionLength != 0) {
      Bytes.resize(Case.RegionLength, 0xFF);
    }
    const FLASH_REGION Flash = RegionOf(Bytes);
    FIRMWARE_VOLUME Volume = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_TRUE(OpenFirmwareVolume(&Flash, &Volume, &Finding)) << Case.Name << ": " << FindingText(Finding);
    EXPECT_EQ(Volume.Length, Case.Length) << Case.Name;
    EXPECT_EQ(Volume.FirstFileOffset, Case.FirstFile) << Case.Name;
    // Nothing lies in the volumes without files, and nothing is refused.
    PPI_DATABASE Ppis = {};
    DispatchRecord Record(&Ppis);
    const PEI_DISPATCH_COUNTS Counts = Record.Run(Flash);
    EXPECT_EQ(Counts.Refused, 0u) << Case.Name << ": " << FindingText(Record.Refusals.at(0));
  }
}

TEST(FirmwareVolume, RefusesABrokenHeaderNamingTheField) {
  const struct {
    const char *Name;
    UINT32 RegionLength;  // 0: the whole fixture
    DISPATCH_FAULT Fault;
    const char *Message;
  } Cases[] = {
      {"volume_checksum.fv", 0, FINDING_VOLUME_CHECKSUM, "the header checksum is 0x"},
      {"volume_signature.fv", 0, FINDING_VOLUME_SIGNATURE, "the signature is 0x5856465F, expected 0x4856465F"},
      {"volume_revision.fv", 0, FINDING_VOLUME_REVISION, "the header revision is 0x1, expected 0x2"},
      {"volume_ffs3.fv", 0, FINDING_VOLUME_FILE_SYSTEM,
       "the file system is 5473C07A-3DCB-4DCA-BD6F-1E9689E7349A, not FFSv2"},
      {"volume_block_map.fv", 0, FINDING_VOLUME_BLOCK_MAP,
       "the block map covers 0xE00 bytes, expected the volume length 0x1000"},
      // Cut to 32 bits, the one entry covers the volume exactly; the three sum to it modulo 2^64.
      {"volume_block_map_wide.fv", 0, FINDING_VOLUME_BLOCK_MAP_PAST,
       "the block map's entry 1 takes it to 0x100001000 bytes, past the volume length 0x1000"},
      {"volume_block_map_wrap.fv", 0, FINDING_VOLUME_BLOCK_MAP_PAST,
       "the block map's entry 1 takes it to 0xFFFFFFFE00000001 bytes, past the volume length 0x1000"},
      {"volume_header_length.fv", 0, FINDING_VOLUME_HEADER_LENGTH,
       "the header length is 0x2000, not an even number of bytes from 0x48 to the 0x1000 of flash"},
      {"volume_ext_header.fv", 0, FINDING_VOLUME_EXT_HEADER,
       "the extended header at offset 0xFF8 runs past the 0x1000-byte volume"},
      {"peim.fv", 0x800, FINDING_VOLUME_LENGTH,
       "the volume length is 0x1000, more than the 0x800 bytes of flash it lies in"},
      {"peim.fv", 0x40, FINDING_VOLUME_TOO_SMALL,
       "the flash region holds 0x40 bytes, fewer than the 0x48 of a volume header"},
      // One byte short of each edge the volumes above reach.
      {"peim.fv", 0x47, FINDING_VOLUME_TOO_SMALL,
       "the flash region holds 0x47 bytes, fewer than the 0x48 of a volume header"},
      {"peim.fv", 0x48, FINDING_VOLUME_LENGTH,
       "the volume length is 0x1000, more than the 0x48 bytes of flash it lies in"},
      {"peim.fv", 0xFFF, FINDING_VOLUME_LENGTH,
       "the volume length is 0x1000, more than the 0xFFF bytes of flash it lies in"},
      {"volume_header_length_46.fv", 0, FINDING_VOLUME_HEADER_LENGTH,
       "the header length is 0x46, not an even number of bytes from 0x48 to the 0x1000 of flash"},
      {"volume_header_length_49.fv", 0, FINDING_VOLUME_HEADER_LENGTH,
       "the header length is 0x49, not an even number of bytes from 0x48 to the 0x1000 of flash"},
      {"volume_header_length_4a.fv", 0x48, FINDING_VOLUME_HEADER_LENGTH,
       "the header length is 0x4A, not an even number of bytes from 0x48 to the 0x48 of flash"},
      {"volume_shorter_than_header.fv", 0, FINDING_VOLUME_SHORTER_THAN_HEADER,
       "the volume length is 0x47, shorter than its 0x48-byte header"},
      {"volume_block_map_one_more.fv", 0, FINDING_VOLUME_BLOCK_MAP_PAST,
       "the block map's entry 1 takes it to 0x1200 bytes, past the volume length 0x1000"},
      {"volume_block_map_second_past.fv", 0, FINDING_VOLUME_BLOCK_MAP_PAST,
       "the block map's entry 2 takes it to 0x1200 bytes, past the volume length 0x1000"},
      // An entry with only one of its fields zero ends nothing.
      {"volume_block_map_zero_blocks.fv", 0, FINDING_VOLUME_BLOCK_MAP_END,
       "the block map has no terminating entry within the 0x48-byte header"},
      {"volume_block_map_zero_length.fv", 0, FINDING_VOLUME_BLOCK_MAP_END,
       "the block map has no terminating entry within the 0x48-byte header"},
      {"volume_ext_header_late.fv", 0, FINDING_VOLUME_EXT_HEADER,
       "the extended header at offset 0xFED runs past the 0x1000-byte volume"},
      {"volume_ext_header_small.fv", 0, FINDING_VOLUME_EXT_HEADER,
       "the extended header at offset 0xFEC runs past the 0x1000-byte volume"},
      {"volume_ext_header_long.fv", 0, FINDING_VOLUME_EXT_HEADER,
       "the extended header at offset 0xFEC runs past the 0x1000-byte volume"},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Bytes = LoadFixture(Case.Name);
    if (Case.RegionLength != 0) {
      Bytes.resize(Case.RegionLength);  // the flash ends there
    }
    const FLASH_REGION Flash = RegionOf(Bytes);
    FIRMWARE_VOLUME Volume = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_FALSE(OpenFirmwareVolume(&Flash, &Volume, &Finding)) << Case.Name;
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.Name;
    EXPECT_EQ(Finding.Subject, DISPATCH_SUBJECT_VOLUME) << Case.Name;
    const std::string Text = FindingText(Finding);
    EXPECT_EQ(Text.rfind("the firmware volume at 0xFFFE0000: ", 0), 0u) << Text;
    EXPECT_NE(Text.find(Case.Message), std::string::npos) << Case.Name << ": " << Text;
  }
}

// The checksum that the packaging wrote, less one bit, against the one the header needs.
TEST(FirmwareVolume, AChecksumRefusalGivesTheStoredAndTheNeededValue) {
  const std::vector<UINT8> Good = LoadFixture("peim.fv");
  const std::vector<UINT8> Bytes = LoadFixture("volume_checksum.fv");
  const FLASH_REGION Flash = RegionOf(Bytes);
  FIRMWARE_VOLUME Volume = {};
  DISPATCH_FINDING Finding = {};
  ASSERT_FALSE(OpenFirmwareVolume(&Flash, &Volume, &Finding));
  const size_t Field = __builtin_offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  const UINT32 Sealed = Good[Field] | (Good[Field + 1] << 8);
  EXPECT_EQ(Finding.Expected, Sealed);
  EXPECT_EQ(Finding.Found, Sealed ^ 1u);
}

}  // namespace
}  // namespace tarnvale::test

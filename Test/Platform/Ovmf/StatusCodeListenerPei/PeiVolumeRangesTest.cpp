// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <vector>

#include "Ovmf/StatusCodeListenerPei/PeiVolumeRanges.h"

namespace {

// A PEI core that knows the volumes in gVolumes; a handle is the volume's index plus one.
std::vector<EFI_FV_INFO> gVolumes;
// Returned by GetVolumeInfo after it has filled in the info, so a test can pair a failure with
// plausible data.
EFI_STATUS gInfoStatus = EFI_SUCCESS;

// Adding one keeps the handle of volume 0 from being null.
EFI_STATUS EFIAPI FindNextVolume(const EFI_PEI_SERVICES **, UINTN Instance, EFI_PEI_FV_HANDLE *Volume) {
  if (Instance >= gVolumes.size()) {
    return EFI_NOT_FOUND;
  }
  *Volume = reinterpret_cast<EFI_PEI_FV_HANDLE>(Instance + 1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeInfo(EFI_PEI_FV_HANDLE Volume, EFI_FV_INFO *Info) {
  *Info = gVolumes[reinterpret_cast<UINTN>(Volume) - 1];
  return gInfoStatus;
}

EFI_FV_INFO Volume(UINTN Start, UINT64 Size) {
  EFI_FV_INFO Info = {};
  Info.FvStart = reinterpret_cast<VOID *>(Start);
  Info.FvSize = Size;
  return Info;
}

class PeiVolumesHoldTest : public ::testing::Test {
 protected:
  // Tests change the globals, so each starts again from the same two volumes.
  void SetUp() override {
    Table_ = {};
    Table_.FfsFindNextVolume = FindNextVolume;
    Table_.FfsGetVolumeInfo = GetVolumeInfo;
    gVolumes = {Volume(0x820000, 0xE0000), Volume(0xFFC84000, 0x348000)};
    gInfoStatus = EFI_SUCCESS;
  }
  // Takes the address of a member declared further down, which is fine as the table is not read
  // until SetUp has filled it.
  const EFI_PEI_SERVICES *TablePointer_ = &Table_;
  const EFI_PEI_SERVICES **Services() { return &TablePointer_; }
  EFI_PEI_SERVICES Table_;
};

TEST_F(PeiVolumesHoldTest, VouchesForWhatTheVolumesHoldOnly) {
  // The volumes cover 0x820000 to 0x8FFFFF and 0xFFC84000 to 0xFFFCBFFF. The crossing range ends
  // at 0x900004, four bytes too far.
  const struct {
    const char *What;
    UINT64 Address;
    UINT64 Length;
    bool Held;
  } Cases[] = {
      {"a string in the PEI volume", 0x849447, 13, true},
      {"the second volume's last byte", 0xFFFCBFFF, 1, true},
      {"across the PEI volume's end", 0x8FFFFC, 8, false},
      {"between the volumes", 0x1000000, 1, false},
      {"no bytes", 0x820000, 0, false},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(PeiVolumesHold(Services(), Case.Address, Case.Length), Case.Held) << Case.What;
  }
  EXPECT_FALSE(PeiVolumesHold(nullptr, 0x849447, 1));
}

TEST_F(PeiVolumesHoldTest, TrustsNoVolumeWhoseInfoFails) {
  // The address lies in a known volume, so the failing status is the sole reason to refuse it.
  gInfoStatus = EFI_INVALID_PARAMETER;
  EXPECT_FALSE(PeiVolumesHold(Services(), 0x849447, 1));
}

TEST_F(PeiVolumesHoldTest, AsksAboutABoundedNumberOfVolumes) {
  // Fills every place within the bound with one small volume, 0x1000 to 0x1FFF. The real one then
  // has index PEI_READER_MAX_VOLUMES and is not asked about, while 0x1800 is still found.
  gVolumes.assign(PEI_READER_MAX_VOLUMES, Volume(0x1000, 0x1000));
  gVolumes.push_back(Volume(0x820000, 0xE0000));  // beyond the bound
  EXPECT_FALSE(PeiVolumesHold(Services(), 0x849447, 1));
  EXPECT_TRUE(PeiVolumesHold(Services(), 0x1800, 1));
}

}  // namespace

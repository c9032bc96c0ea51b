// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include "Ovmf/S3Trigger/WakingParameters.h"

namespace {

// A FADT whose every port differs, so a port put into the wrong field shows.
ACPI_FADT_PREFIX Fadt(UINT32 Length) {
  ACPI_FADT_PREFIX F = {};
  F.Header.Length = Length;
  F.Pm1aEvtBlk = 0x600;
  F.Pm1bEvtBlk = 0x640;
  F.Pm1aCntBlk = 0x604;
  F.Pm1bCntBlk = 0x644;
  F.PmTmrBlk = 0x608;
  return F;
}

TEST(FillWakingPorts, TakesStatusFromTheEventBlockAndControlFromTheControlBlock) {
  const ACPI_FADT_PREFIX F = Fadt(sizeof(ACPI_FADT_PREFIX));
  WAKING_CODE_PARAMETERS P = {};
  P.WakesWanted = 3;
  ASSERT_TRUE(FillWakingPorts(&F, 1, &P));
  EXPECT_EQ(P.Pm1aStatusPort, 0x600);
  EXPECT_EQ(P.Pm1aControlPort, 0x604);
  EXPECT_EQ(P.SmiEnablePort, 0x630);  // SMI_EN at PMBASE + 0x30
  EXPECT_EQ(P.SleepControl, 0x2400);  // SLP_TYP 1, SLP_EN
  EXPECT_EQ(P.WakesWanted, 3u);       // the fields it does not own stay
}

TEST(FillWakingPorts, PrefersTheExtendedBlocksWhenTheFadtHoldsThem) {
  ACPI_FADT_PREFIX F = Fadt(sizeof(ACPI_FADT_PREFIX));
  F.XPm1aEvtBlk = {ACPI_ADDRESS_SPACE_SYSTEM_IO, 32, 0, 2, 0xB000};
  F.XPm1aCntBlk = {ACPI_ADDRESS_SPACE_SYSTEM_IO, 16, 0, 2, 0xB004};
  WAKING_CODE_PARAMETERS P = {};
  ASSERT_TRUE(FillWakingPorts(&F, 5, &P));
  EXPECT_EQ(P.Pm1aStatusPort, 0xB000);
  EXPECT_EQ(P.Pm1aControlPort, 0xB004);
  EXPECT_EQ(P.SmiEnablePort, 0xB030);
  EXPECT_EQ(P.SleepControl, 0x3400);
  // A FADT too short to hold X_PM1a_CNT_BLK: the 32-bit fields.
  F.Header.Length = __builtin_offsetof(ACPI_FADT_PREFIX, XPm1aEvtBlk);
  ASSERT_TRUE(FillWakingPorts(&F, 1, &P));
  EXPECT_EQ(P.Pm1aStatusPort, 0x600);
  EXPECT_EQ(P.Pm1aControlPort, 0x604);
}

TEST(FillWakingPorts, RefusesAFadtWithoutBothPorts) {
  struct Case {
    UINT32 Event;
    UINT32 Control;
  } const Cases[] = {{0, 0x604}, {0x600, 0}, {0xFFE0, 0x604}};  // the last: SMI_EN would wrap past port 0xFFFF
  for (const Case &C : Cases) {
    ACPI_FADT_PREFIX F = Fadt(__builtin_offsetof(ACPI_FADT_PREFIX, XFirmwareCtrl));
    F.Pm1aEvtBlk = C.Event;
    F.Pm1aCntBlk = C.Control;
    WAKING_CODE_PARAMETERS P = {};
    EXPECT_FALSE(FillWakingPorts(&F, 1, &P)) << std::hex << C.Event << " " << C.Control;
  }
}

}  // namespace

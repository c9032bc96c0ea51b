// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <vector>

#include "../GuestPlatformAccess.h"
#include "Ovmf/OvmfEvidence.h"
#include "Ovmf/S3Trigger/AcpiTables.h"
#include "Ovmf/S3Trigger/SleepControl.h"

namespace {

using tarnvale::test::GuestAccess;
using tarnvale::test::GuestMachine;

constexpr UINT16 kPm1aControl = 0x604;
constexpr UINT16 kPmTimer = 0x608;

// PM1a control reads back Control; the PM timer moves Step ticks from Start at each read, in 24 bits.
struct Registers {
  UINT16 Control = 0;
  UINT32 Start = 0;
  UINT32 Step = 1;
  UINT32 TimerReads = 0;

  UINT32 Answer(UINT16 Port, unsigned Bits) {
    if (Port == kPm1aControl && Bits == 16) {
      return Control;
    }
    if (Port == kPmTimer && Bits == 32) {
      return (Start + Step * TimerReads++) & ACPI_PM_TIMER_MASK;
    }
    ADD_FAILURE() << "read of port " << std::hex << Port << " (" << std::dec << Bits << " bits)";
    return 0;
  }
};

std::vector<GuestAccess> Enter(Registers &R, UINT8 SleepType, UINT32 Seconds) {
  GuestMachine Machine;
  Machine.AnswerRead = [&R](UINT16 Port, unsigned Bits) { return R.Answer(Port, Bits); };
  EnterSleepState(kPm1aControl, SleepType, kPmTimer, Seconds);
  return Machine.Accesses;
}

TEST(EnterSleepState, WritesTheNewSleepTypeOverTheOldWithSleepEnable) {
  struct Case {
    UINT16 Before;
    UINT8 SleepType;
    UINT16 Written;
  } const Cases[] = {
      {0x1C01, 1, 0x2401},  // the old type 7 cleared, SCI_EN kept
      {0x0000, 5, 0x3400},
      {0xFFFF, 0, 0xE3FF},  // every bit but SLP_TYP kept
  };
  for (const Case &C : Cases) {
    Registers R;
    R.Control = C.Before;
    std::vector<GuestAccess> Seen;
    for (const GuestAccess &A : Enter(R, C.SleepType, 0)) {
      if (A.Port != kPmTimer) {
        Seen.push_back(A);
      }
    }
    // Caches written back, then the marker the host sees, then the one write that stops the machine.
    const std::vector<GuestAccess> Expected = {
        {GuestAccess::Read, kPm1aControl, 16, C.Before},
        {GuestAccess::WriteBackCaches, 0, 0, 0},
        {GuestAccess::Write, OVMF_APM_STATUS_PORT, 8, OVMF_SUSPEND_MARKER},
        {GuestAccess::Write, kPm1aControl, 16, C.Written},
    };
    EXPECT_EQ(Seen, Expected) << std::hex << C.Before << " with sleep type " << int(C.SleepType);
  }
}

// If the machine has not stopped, the call returns at the first timer read at or past Seconds.
TEST(EnterSleepState, WaitsItsSecondsOnThePmTimerAcrossItsWrap) {
  struct Case {
    UINT32 Seconds;
    UINT32 Start;
    UINT32 Step;
  } const Cases[] = {
      {0, 0x123456, 0x1000},
      {1, 0xFFFF00, 0x10000},  // wraps between the first two reads
      {2, 0x000010, 0xFFFFF},
      {5, 0x800000, 0x7FFFFF},  // wraps at nearly every read
  };
  for (const Case &C : Cases) {
    Registers R;
    R.Start = C.Start;
    R.Step = C.Step;
    const std::vector<GuestAccess> Accesses = Enter(R, 3, C.Seconds);
    const UINT64 Ticks = UINT64{C.Seconds} * ACPI_PM_TIMER_HZ;
    EXPECT_EQ(R.TimerReads, 1 + (Ticks + C.Step - 1) / C.Step) << C.Seconds << " s from " << std::hex << C.Start;
    ASSERT_GE(Accesses.size(), R.TimerReads);
    for (size_t Last = Accesses.size() - R.TimerReads; Last < Accesses.size(); ++Last) {
      EXPECT_EQ(Accesses[Last].Port, kPmTimer) << "after the sleep request only the timer is read";
    }
  }
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "SimulatedMachine.h"
#include "StackLeftovers.h"
#include "StatusCodeReport.h"

namespace {

using tarnvale::host::Event;
using tarnvale::host::EventKind;
using tarnvale::host::MachineConfig;
using tarnvale::host::SimulatedMachine;
using tarnvale::test::LeaveStackLeftovers;

// The caller id 3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4 in PI byte order, written out here rather
// than taken from the module: integrators name the firmware file by it.
constexpr UINT8 kCallerIdBytes[sizeof(EFI_GUID)] = {0x5A, 0x7E, 0x1F, 0x3C, 0x9D, 0x2B, 0x61, 0x4E,
                                                     0x9A, 0x47, 0xD2, 0x0E, 0x6B, 0x15, 0x83, 0xC4};

// Picks the ReportStatusCode calls out of the log in the order they were made. The pointers refer
// to elements of Log, so they hold only while that log lives and is not changed.
std::vector<const Event *> ReportCalls(const tarnvale::host::EventLog &Log) {
  std::vector<const Event *> Calls;
  for (const Event &E : Log) {
    if (E.Kind == EventKind::ServiceCall && E.Name == "ReportStatusCode") {
      Calls.push_back(&E);
    }
  }
  return Calls;
}

// Sets the debug mode and the answer of the simulated ReportStatusCode. Mode 0 hides debug
// messages, so the records in the log are then the ones a test asked for itself.
MachineConfig Config(UINT8 Mode, EFI_STATUS ServiceStatus = EFI_SUCCESS) {
  MachineConfig C;
  C.DebugMode = Mode;
  C.Foundation.ReportStatusCodeStatus = ServiceStatus;
  return C;
}

// Tries both ends of the accepted range and sizes between them. At 492 the block is 20 + 492 = 512
// bytes. The machine is built anew for each size, so each log holds the calls of one size only.
TEST(ReportDebugStatusCode, WrapsDataInTheDebugHeaderUpTo492Bytes) {
  const EFI_GUID DebugGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;
  for (const UINTN Size : {UINTN{0}, UINTN{1}, UINTN{101}, UINTN{204}, UINTN{491}, UINTN{492}}) {
    SimulatedMachine Machine(Config(0));
    std::vector<UINT8> Data(Size);
    for (UINTN Index = 0; Index < Size; ++Index) {
      // The pattern changes from byte to byte (0x5A, 0x5B, 0x58, ...), so data copied from or to a
      // shifted position would not compare equal.
      Data[Index] = static_cast<UINT8>(Index ^ 0x5A);
    }
    ASSERT_EQ(ReportDebugStatusCode(Data.data(), Size), EFI_SUCCESS) << Size;
    const auto Calls = ReportCalls(Machine.Log());
    ASSERT_EQ(Calls.size(), 1u) << Size;
    const auto &Code = Calls[0]->StatusCode;
    EXPECT_EQ(Code.Type, EFI_DEBUG_CODE);
    EXPECT_EQ(Code.Value, 0x03050000u);
    EXPECT_EQ(Code.Instance, 0u);
    ASSERT_TRUE(Code.HasCallerId);
    EXPECT_EQ(std::memcmp(&Code.CallerId, kCallerIdBytes, sizeof(EFI_GUID)), 0);
    // Must hold before the header is copied out and the payload compared, since both read Block
    // without checking its length.
    ASSERT_EQ(Code.Block.size(), 20 + Size);
    EFI_STATUS_CODE_DATA Header;
    std::memcpy(&Header, Code.Block.data(), sizeof(Header));
    EXPECT_EQ(Header.HeaderSize, 20);
    EXPECT_EQ(Header.Size, Size);
    EXPECT_EQ(std::memcmp(&Header.Type, &DebugGuid, sizeof(EFI_GUID)), 0);
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Code.Block.begin() + 20)) << Size;
  }
}

// Size 0 is left out because the check for zeros would hold for an empty payload whatever the
// module did.
TEST(ReportDebugStatusCode, NullDataReportsZerosOverStackLeftovers) {
  for (const UINTN Size : {UINTN{1}, UINTN{64}, UINTN{492}}) {
    SimulatedMachine Machine(Config(0));
    // The block lies where earlier calls left non-zero bytes: the zeros must be the module's own.
    LeaveStackLeftovers();
    const EFI_STATUS Status = ReportDebugStatusCode(nullptr, Size);
    ASSERT_EQ(Status, EFI_SUCCESS) << Size;
    const auto Calls = ReportCalls(Machine.Log());
    ASSERT_EQ(Calls.size(), 1u) << Size;
    const std::vector<UINT8> &Block = Calls[0]->StatusCode.Block;
    ASSERT_EQ(Block.size(), 20 + Size);
    EXPECT_TRUE(std::all_of(Block.begin() + 20, Block.end(), [](UINT8 B) { return B == 0; })) << Size;
  }
}

// The refusal message tests its own level before it is built, and DebugMessage tests it again: two
// debug-mode reads before the record when errors show, one when they do not.
TEST(ReportDebugStatusCode, RefusesOversizedDataWithOneErrorRecord) {
  // Mask matters only in custom mode, where a message shows if the mask has its level's bit:
  // 0x00000040 lacks the error bit 0x80000000, so that refusal stays silent. Shown says whether a
  // record is expected, and ModeReads how often the debug mode is read in all.
  struct Case {
    UINT8 Mode;
    UINT32 Mask;
    UINTN Size;
    bool Shown;
    size_t ModeReads;
  } const Cases[] = {
      {1, 0, 493, true, 2},
      {0, 0, 65535, false, 1},  // errors hidden: refused silently
      {DEBUG_MODE_CUSTOM, 0x00000040, 493, false, 1},
      {DEBUG_MODE_CUSTOM, 0x80000000, 493, true, 2},
  };
  // Long enough for the largest size in the table, so the size passed never exceeds the real
  // buffer.
  const std::vector<UINT8> Data(65535, 0xCC);
  for (const Case &C : Cases) {
    MachineConfig M = Config(C.Mode);
    M.DebugMask = C.Mask;
    SimulatedMachine Machine(M);
    const std::string What = "debug mode " + std::to_string(C.Mode) + " mask " + std::to_string(C.Mask);
    EXPECT_EQ(ReportDebugStatusCode(Data.data(), C.Size), EFI_OUT_OF_RESOURCES) << What;
    size_t ModeReads = 0;
    size_t ModeReadsBeforeRecord = 0;
    for (const Event &E : Machine.Log()) {
      // Reading the mode starts by selecting its CMOS offset through the index port, so counting
      // these writes counts the reads. The comparison adds 0 or 1.
      ModeReads += E.Kind == EventKind::PortWrite && E.Port == CmosIndexPort && E.Value == CMOS_OFFSET_DEBUG_MODE;
      // Zero stands for "no record seen yet", so the count is taken at the first record. A record
      // sent before any mode read would leave a count that fails the check below.
      if (E.Kind == EventKind::ServiceCall && E.Name == "ReportStatusCode" && ModeReadsBeforeRecord == 0) {
        ModeReadsBeforeRecord = ModeReads;
      }
    }
    EXPECT_EQ(ModeReads, C.ModeReads) << What;
    const auto Calls = ReportCalls(Machine.Log());
    if (!C.Shown) {
      EXPECT_TRUE(Calls.empty()) << What;
      // Without a record there is no first call to look into.
      continue;
    }
    ASSERT_EQ(Calls.size(), 1u) << What;
    // Equal to the total, so no mode read may follow the record.
    EXPECT_EQ(ModeReadsBeforeRecord, C.ModeReads) << What;
    const auto &Code = Calls[0]->StatusCode;
    // 100 bytes ahead of the text plus 56 for the text, its newline and its terminator.
    EXPECT_EQ(Code.Record.size(), 156u);
    EXPECT_EQ(Code.Level, DEBUG_LEVEL_ERROR);
    EXPECT_EQ(Code.Text, "Status code extended data is too large to be reported!\n");
    EXPECT_EQ(Code.Faults, 0u);
  }
}

// Each service answer comes back as the result except EFI_NOT_AVAILABLE_YET, which becomes
// success. The single logged call shows that a failed report is neither tried again nor followed
// by a message about it.
TEST(ReportDebugStatusCode, ServiceAnswers) {
  struct Case {
    EFI_STATUS Service;
    EFI_STATUS Result;
  } const Cases[] = {
      {EFI_SUCCESS, EFI_SUCCESS},
      {EFI_NOT_AVAILABLE_YET, EFI_SUCCESS},  // no listener yet: dropped quietly
      {EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES},
      {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
  };
  const UINT8 Data[101] = {};
  for (const Case &C : Cases) {
    SimulatedMachine Machine(Config(0, C.Service));
    EXPECT_EQ(ReportDebugStatusCode(Data, sizeof(Data)), C.Result) << std::hex << C.Service;
    EXPECT_EQ(ReportCalls(Machine.Log()).size(), 1u);
  }
}

// Bits above the low byte play no part in the choice but must reach the service: 0x12345601 passes
// because its low byte is 1 and arrives as 0x12345601, while 0x100 has low byte 0 and is refused.
TEST(DispatchStatusCode, FiltersOnTheLowByteAndPassesTheTypeWhole) {
  struct Case {
    EFI_STATUS_CODE_TYPE Type;
    bool Passed;
  } const Cases[] = {
      {0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {0xFF, false},
      {0x100, false}, {0x80000003, true}, {0x12345601, true}, {0x12345604, false},
      // A low nibble of 1-3 is not enough: the whole low byte is the type.
      {0x11, false}, {0x13, false}, {0x21, false}, {0xF3, false},
  };
  // Size 0 means that no payload follows, so the header alone is a complete block.
  EFI_STATUS_CODE_DATA Header = {20, 0, EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID};
  for (const Case &C : Cases) {
    SimulatedMachine Machine(Config(0));
    const EFI_STATUS Status = DispatchStatusCode(C.Type, 0x01020304, 7, &gTarnvalePeimCallerIdGuid, &Header);
    const auto Calls = ReportCalls(Machine.Log());
    if (!C.Passed) {
      EXPECT_EQ(Status, EFI_UNSUPPORTED) << std::hex << C.Type;
      EXPECT_TRUE(Calls.empty()) << std::hex << C.Type;
      // The type has to be tested before the services table is looked up; a lookup made first
      // would count as a read here even if the call were then dropped.
      EXPECT_EQ(Machine.Idt().Reads(), 0u) << "services table touched for type " << std::hex << C.Type;
      continue;
    }
    EXPECT_EQ(Status, EFI_SUCCESS);
    ASSERT_EQ(Calls.size(), 1u) << std::hex << C.Type;
    EXPECT_EQ(Calls[0]->StatusCode.Type, C.Type);
    EXPECT_EQ(Calls[0]->StatusCode.Value, 0x01020304u);
    EXPECT_EQ(Calls[0]->StatusCode.Instance, 7u);
    // One lookup through the IDT for the one call that was passed on.
    EXPECT_EQ(Machine.Idt().Reads(), 1u);
  }
}

}  // namespace

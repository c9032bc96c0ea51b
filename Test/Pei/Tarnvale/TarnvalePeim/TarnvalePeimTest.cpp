// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "Guid/EndOfPeiPhasePpi.h"
#include "SimulatedMachine.h"
#include "TarnvalePeim.h"

namespace {

using tarnvale::host::Event;
using tarnvale::host::EventKind;
using tarnvale::host::EventLog;
using tarnvale::host::MachineConfig;
using tarnvale::host::SimulatedMachine;

// Boots TarnvaleInit on a simulated machine and checks what it leaves in the event log: service
// calls, debug messages, registrations and port writes. Most tests build a MachineConfig with
// Config, change a setting or two, and let Boot run the machine and Summarize turn its log into an
// Outcome. Tests that need the descriptor, the raw record or the IDT count keep the machine
// themselves and look at it after the run. The two texts are the messages as the listener shows
// them, with the function name already filled in.
constexpr char kRegisterText[] = "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n";
constexpr char kSmiText[] = "[TN] (PEI) Generating SW SMI for Nonce restoration\n";

struct Outcome {
  EFI_STATUS Status = 0;
  std::vector<std::string> Texts;
  std::vector<UINT32> Levels;        // of each debug record, as the listener decoded it
  std::vector<std::string> Services;  // every service call, in order
  std::vector<UINT8> ApmWrites;
  // Counts the requests, failed ones included, whereas Registrations is what the foundation holds
  // in the end.
  size_t NotifyCalls = 0;
  size_t Registrations = 0;
  size_t PortAccesses = 0;
  size_t LevelTests = 0;  // debug-mode reads: the CMOS index set to the mode's offset
  size_t Unexpected = 0;
};

// Reads the log once and copies out what the tests compare, so the Outcome stays valid after the
// machine is gone. It must come after the run, since later events are not picked up. One event can
// count in several fields: a debug record adds to Texts, Levels and Services.
Outcome Summarize(SimulatedMachine &Machine, EFI_STATUS Status) {
  Outcome O;
  O.Status = Status;
  O.Registrations = Machine.Foundation().Registrations().size();
  for (const Event &E : Machine.Log()) {
    if (E.Kind == EventKind::ServiceCall && E.HasStatusCode) {
      // A fault found while decoding a record fails the test at once, so no test has to check for
      // it again.
      EXPECT_EQ(E.StatusCode.Faults, 0u) << E.StatusCode.Text;
      O.Texts.push_back(E.StatusCode.Text);
      O.Levels.push_back(E.StatusCode.Level);
    }
    if (E.Kind == EventKind::ServiceCall) {
      O.Services.push_back(E.Name);
    }
    if (E.Kind == EventKind::ServiceCall && E.Name == "NotifyPpi") {
      ++O.NotifyCalls;
    }
    if (E.Kind == EventKind::PortWrite && E.Port == SW_SMI_COMMAND_PORT) {
      O.ApmWrites.push_back(E.Value);
    }
    O.PortAccesses += E.Kind == EventKind::PortRead || E.Kind == EventKind::PortWrite;
    O.LevelTests += E.Kind == EventKind::PortWrite && E.Port == CmosIndexPort && E.Value == CMOS_OFFSET_DEBUG_MODE;
    O.Unexpected += E.Kind == EventKind::UnexpectedService;
  }
  return O;
}

// The machine lives only for this call. Its Boot runs the entry point and then the end of PEI,
// which is why the SMI byte written by the callback appears in the same Outcome.
Outcome Boot(MachineConfig Config) {
  SimulatedMachine Machine(Config);
  const EFI_STATUS Status = Machine.Boot(TarnvaleInit, "TarnvaleInit");
  return Summarize(Machine, Status);
}

// The default mode 2 shows both messages, so a test that leaves it alone can expect the start-up
// text.
MachineConfig Config(EFI_BOOT_MODE BootMode, UINT8 DebugMode = 2) {
  MachineConfig C;
  C.Foundation.BootMode = BootMode;
  C.DebugMode = DebugMode;
  return C;
}

TEST(TarnvaleInit, S3ResumeRegistersOnceAndEndOfPeiRaisesOneSmi) {
  SimulatedMachine Machine(Config(BOOT_ON_S3_RESUME));
  const EFI_STATUS Status = Machine.Boot(TarnvaleInit, "TarnvaleInit");
  const Outcome O = Summarize(Machine, Status);
  EXPECT_EQ(O.Status, EFI_SUCCESS);
  ASSERT_EQ(O.Registrations, 1u);
  const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = Machine.Foundation().Registrations()[0];
  EXPECT_EQ(Descriptor, &NonceRestoreNotifyDescriptor);
  // 0x80000000 marks the last descriptor of a list and 0x20 a notify callback; without the first,
  // a reader of the list would run on past this single entry.
  EXPECT_EQ(Descriptor->Flags, 0x80000020u);
  const EFI_GUID EndOfPei = EFI_PEI_END_OF_PEI_PHASE_PPI_GUID;
  EXPECT_EQ(std::memcmp(Descriptor->Guid, &EndOfPei, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(Descriptor->Notify, &NonceRestoreEndOfPeiCallback);
  EXPECT_EQ(O.ApmWrites, std::vector<UINT8>{0xFB});
  EXPECT_EQ(O.Texts, (std::vector<std::string>{kRegisterText, kSmiText}));
  // The start-up message is informational and the SMI message has error level, so a mode that
  // shows errors only drops the first and keeps the second.
  EXPECT_EQ(O.Levels, (std::vector<UINT32>{0x00000040, 0x80000000}));
  EXPECT_EQ(O.Services,
            (std::vector<std::string>{"ReportStatusCode", "GetBootMode", "NotifyPpi", "ReportStatusCode"}));
  // Four level tests of four accesses each (read the index, set it, read the value, put the index
  // back) make 16, and the SMI command byte is the 17th.
  EXPECT_EQ(O.PortAccesses, 17u);
  EXPECT_EQ(O.Unexpected, 0u);
}

TEST(TarnvaleInit, EveryOtherBootModeRegistersNothing) {
  // Also passes through the S3 mode itself, where one registration is expected, so a machine that
  // never registered anything could not pass.
  for (unsigned Mode = 0; Mode <= 255; ++Mode) {
    const Outcome O = Boot(Config(Mode));
    const bool S3 = Mode == BOOT_ON_S3_RESUME;
    ASSERT_EQ(O.Status, EFI_SUCCESS) << "boot mode " << Mode;
    ASSERT_EQ(O.Registrations, S3 ? 1u : 0u) << "boot mode " << Mode;
    ASSERT_EQ(O.NotifyCalls, S3 ? 1u : 0u) << "boot mode " << Mode;
    ASSERT_EQ(O.ApmWrites.size(), S3 ? 1u : 0u) << "boot mode " << Mode;
    // The start-up message goes out before the boot mode is known.
    ASSERT_FALSE(O.Texts.empty()) << "boot mode " << Mode;
    ASSERT_EQ(O.Texts[0], kRegisterText);
    // Guards the two indexed reads below.
    ASSERT_GE(O.Services.size(), 2u) << "boot mode " << Mode;
    ASSERT_EQ(O.Services[0], "ReportStatusCode") << "boot mode " << Mode;
    ASSERT_EQ(O.Services[1], "GetBootMode") << "boot mode " << Mode;
  }
}

// The error from NotifyPpi comes back unchanged. With nothing registered, the end of PEI has no
// callback to run and no SMI byte is written.
TEST(TarnvaleInit, NotifyPpiErrorIsTheResult) {
  for (const EFI_STATUS Error : {EFI_OUT_OF_RESOURCES, EFI_UNSUPPORTED, EFI_INVALID_PARAMETER}) {
    MachineConfig C = Config(BOOT_ON_S3_RESUME);
    C.Foundation.NotifyPpiStatus = Error;
    const Outcome O = Boot(C);
    EXPECT_EQ(O.Status, Error);
    EXPECT_EQ(O.NotifyCalls, 1u);
    EXPECT_TRUE(O.ApmWrites.empty());
  }
}

// The error is not passed on: the module returns success and takes the boot for something other
// than an S3 resume, although the machine is set up as one.
TEST(TarnvaleInit, FailingGetBootModeRegistersNothing) {
  MachineConfig C = Config(BOOT_ON_S3_RESUME);
  C.Foundation.GetBootModeStatus = EFI_DEVICE_ERROR;  // and *BootMode left as the module set it
  const Outcome O = Boot(C);
  EXPECT_EQ(O.Status, EFI_SUCCESS);
  EXPECT_EQ(O.NotifyCalls, 0u);
}

// Each message tests its own level once before it is built, and DebugMessage once more when shown: a
// level test reads the mode (and in mode 9 the mask) afresh, so a wider or a missing test shows here.
TEST(TarnvaleInit, DebugSettingsPickTheMessagesByLevelButNeverTheSmi) {
  // LevelTests is 2, one for each message, plus 1 for each message shown: mode 1 shows only the
  // SMI text, so 2 + 1 = 3. Mask 0x7FFFFFBF has every bit set except those of the two levels, so
  // it hides both.
  struct Case {
    UINT8 Mode;
    UINT32 Mask;
    std::vector<std::string> Texts;
    size_t LevelTests;
  } const Cases[] = {
      {0, 0, {}, 2},
      {1, 0, {kSmiText}, 3},
      {2, 0, {kRegisterText, kSmiText}, 4},
      {3, 0, {kRegisterText, kSmiText}, 4},
      {10, 0, {kRegisterText, kSmiText}, 4},
      {7, 0, {}, 2},
      {DEBUG_MODE_CUSTOM, 0x00000040, {kRegisterText}, 3},
      {DEBUG_MODE_CUSTOM, 0x80000000, {kSmiText}, 3},
      {DEBUG_MODE_CUSTOM, 0x80000040, {kRegisterText, kSmiText}, 4},
      {DEBUG_MODE_CUSTOM, 0x7FFFFFBF, {}, 2},
  };
  for (const Case &C : Cases) {
    MachineConfig M = Config(BOOT_ON_S3_RESUME, C.Mode);
    M.DebugMask = C.Mask;
    const Outcome O = Boot(M);
    const std::string What = "debug mode " + std::to_string(C.Mode) + " mask " + std::to_string(C.Mask);
    EXPECT_EQ(O.Texts, C.Texts) << What;
    EXPECT_EQ(O.LevelTests, C.LevelTests) << What;
    EXPECT_EQ(O.ApmWrites, std::vector<UINT8>{0xFB}) << What;
  }
}

TEST(TarnvaleInit, EntryMessagePacksTheAddressOfItsName) {
  // This boot mode registers nothing and the entry point is called directly, so the log holds a
  // single debug record, the one the loop below finds.
  SimulatedMachine Machine(Config(BOOT_WITH_FULL_CONFIGURATION));
  TarnvaleInit(nullptr, nullptr);
  const Event *Code = nullptr;
  for (const Event &E : Machine.Log()) {
    if (E.HasStatusCode) {
      Code = &E;
    }
  }
  ASSERT_NE(Code, nullptr);
  const std::vector<UINT8> &Record = Code->StatusCode.Record;
  // 100 bytes ahead of the format plus 52 for the format string, its newline and its terminator.
  ASSERT_EQ(Record.size(), 152u);
  const UINT8 InfoLevel[] = {0x40, 0x00, 0x00, 0x00};  // ErrorLevel 0x00000040, little-endian
  EXPECT_EQ(std::memcmp(Record.data(), InfoLevel, sizeof(InfoLevel)), 0);
  UINTN Address = 0;
  // The argument follows the 4-byte level directly and so is not aligned for a pointer; hence the
  // bytewise copy. Address starts at zero so that a pointer narrower than UINTN would still give
  // the right value.
  std::memcpy(&Address, Record.data() + 4, sizeof(VOID *));
  EXPECT_STREQ(reinterpret_cast<const char *>(Address), "TarnvaleInit");
  // The format is sent as written, with %a unexpanded, and whoever receives the record puts the
  // name in.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Record.data() + 100)),
            "%a: Register EndOfPei Notify for Nonce restoration\n");
}

TEST(TarnvaleInit, ServicesComeThroughTheIdtForEachCall) {
  // Mode 0 sends no status codes, so every IDT read is one of the two service calls.
  SimulatedMachine Machine(Config(BOOT_ON_S3_RESUME, 0));
  // An address that cannot be followed: had the module used the table pointer it was handed, it
  // would crash here instead of finding the services through the IDT.
  auto **Elsewhere = reinterpret_cast<const EFI_PEI_SERVICES **>(static_cast<UINTN>(0x1));
  EXPECT_EQ(TarnvaleInit(nullptr, Elsewhere), EFI_SUCCESS);
  EXPECT_EQ(Machine.Idt().Reads(), 2u);
}

// The pointers 0x10 and 0x20 would fault if followed, so the callback cannot be using its
// arguments. It also keeps no memory of earlier calls: two calls write two bytes.
TEST(NonceRestoreEndOfPeiCallback, WritesOneByteAndSucceedsWhateverItIsGiven) {
  SimulatedMachine Machine(Config(BOOT_ON_S3_RESUME, 0));
  EXPECT_EQ(NonceRestoreEndOfPeiCallback(nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(NonceRestoreEndOfPeiCallback(reinterpret_cast<EFI_PEI_SERVICES **>(0x10), nullptr,
                                         reinterpret_cast<VOID *>(0x20)),
            EFI_SUCCESS);
  const Outcome O = Summarize(Machine, EFI_SUCCESS);
  EXPECT_EQ(O.ApmWrites, (std::vector<UINT8>{0xFB, 0xFB}));
  // In mode 0 no message is sent, and the callback needs no other service, so it never looks for
  // the table.
  EXPECT_EQ(Machine.Idt().Reads(), 0u);
}

}  // namespace

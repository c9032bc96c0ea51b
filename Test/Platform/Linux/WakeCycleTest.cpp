// SPDX-License-Identifier: BSD-2-Clause-Patent
// The whole OS side over a fake guest: the order of every access through a run, and each wake's decisions
// (the nonce as at the cold boot or not, the run-time 0xFB leaving the page untouched or changing it, WAK_STS,
// no page), the RTC, and the ways a run stops with a line saying why.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DecodeAttacks.h"
#include "FadtPm1Event.h"
#include "FakeGuest.h"
#include "NoncePageFinder.h"
#include "OsSideRun.h"
#include "ReservedMemory.h"
#include "WakeCycle.h"

namespace tarnvale::test {
namespace {

// Drives RunOsSide from start to end over a fake guest and checks the recorded events, the log
// lines and the exit status. GuestRun lays out the guest and installs a suspend hook that acts as
// the firmware: it notes whether the page was wiped, then puts the record back. A test changes the
// guest or its hooks after construction and before Go, which runs the OS side once. Everything
// happens inside that call, as the hooks fire from within the fake's own write methods.
constexpr char kCold[] = "cold boot: nonce page at 0x0009F000, restore count 0, nonce from RDRAND, fingerprint 0xEDCFFAD5";
// A format for Printf: the count changes with each wake, while the fingerprint stays the same
// because it is taken over the nonce bytes alone.
constexpr char kWakeRestored[] = "restore count %u, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear";

// SMM at every wake as the driver does it: the record again, with one more restore.
void Restore(FakeGuest &Guest, const GuestLayout &Layout, uint32_t Count) {
  // Starts from the layout's record, so the nonce is the cold boot's again, and writes just the
  // record; the rest of the page stays as the OS side left it.
  NONCE_PAGE Record = Layout.Record;
  Record.RestoreCount = Count;
  memcpy(Guest.Region(kPageAddress).data(), &Record, sizeof(Record));
}

// The suspend hook captures this object's address, so a GuestRun must stay where it was built: a
// copy's hook would still act on the first object.
struct GuestRun {
  FakeGuest Guest;
  GuestLayout Layout;
  // Neither 0 nor the reported failure status, so a test cannot mistake a run that never happened
  // for a result.
  int Status = -1;
  unsigned Restores = 0;
  std::vector<bool> PageWipedAtSuspend;

  // A guest whose SMM restores at every wake unless told otherwise.
  explicit GuestRun(const char *CommandLine) {
    // LayOut comes first because it writes its own command line and page, which the next lines
    // replace.
    LayOut(Guest, Layout);
    // The bytes after the record are made non-zero, so a wipe that clears the record alone leaves
    // 0x5A behind and is seen at the suspend.
    std::fill(Guest.Region(kPageAddress).begin() + sizeof(NONCE_PAGE), Guest.Region(kPageAddress).end(), 0x5A);
    Guest.Files[os_side::kCommandLinePath] = CommandLine;
    Guest.OnSuspend = [this](FakeGuest &G) {
      const auto &Page = G.Region(kPageAddress);
      // The check must come before the restore, which makes the page non-zero again.
      PageWipedAtSuspend.push_back(std::all_of(Page.begin(), Page.end(), [](uint8_t B) { return B == 0; }));
      // Incremented before use, so the first wake reports restore count 1.
      Restore(G, Layout, ++Restores);
    };
  }
  std::vector<std::string> Go() {
    os_side::OsSideSystem System = Guest.System();
    Status = os_side::RunOsSide(System);
    return Guest.Lines();
  }
};

std::string Printf(const char *Format, unsigned Value) {
  char Text[256];
  snprintf(Text, sizeof(Text), Format, Value);
  return Text;
}

// The whole event list is compared, so an extra, missing or swapped access fails. Memory reads and
// file reads are not recorded and can move freely.
TEST(WakeCycle, ARunInOrder) {
  GuestRun R("console=ttyS0 tarnvale.wakes=2\n");
  R.Go();
  std::vector<std::string> Expected = {std::string("line ") + kCold};
  for (unsigned Wake = 1; Wake <= 2; ++Wake) {
    // The wipe comes before the suspend, so a nonce found after the wake can only have been put
    // back during it. Port 0xB3 gets 0xC3 before the suspend and 0xA5 after it, and 0xFB is
    // written last, so its effect on the page can be told from that of the wake.
    const std::vector<std::string> Cycle = {
        "memory write 0x9F000 +4096",
        Printf("line suspend %u", Wake),
        "port 0xB3 <- 0xC3",
        "file /sys/power/state <- mem",
        "port 0xB3 <- 0xA5",
        "port 0x600 read",
        "port 0xB2 <- 0xFB",
        "line wake " + std::to_string(Wake) + ": " + Printf(kWakeRestored, Wake) +
            ", run-time 0xFB left the page untouched, CPUs 0"};
    Expected.insert(Expected.end(), Cycle.begin(), Cycle.end());
  }
  Expected.push_back("line done after 2 wakes");
  EXPECT_EQ(R.Guest.Events, Expected);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.PageWipedAtSuspend, (std::vector<bool>{true, true}));  // all 4 KiB, not only the record
}

TEST(WakeCycle, APageTheFirmwaresMapDoesNotReserveIsNeverWritten) {
  GuestRun R("console=ttyS0 tarnvale.wakes=2\n");
  R.Guest.Files[os_side::kIomemPath] = "00000000-0009ffff : System RAM\n";
  const std::vector<std::string> Lines = R.Go();
  EXPECT_TRUE(std::none_of(R.Guest.Events.begin(), R.Guest.Events.end(),
                           [](const std::string &Event) { return Event.rfind("memory write", 0) == 0; }));
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.front(), "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map "
                           "reserves (/proc/iomem): not written)");
  EXPECT_EQ(R.Status, 0);
}

// The LPC bridge's config space as QEMU's q35 shows it: PMBASE 0x601 at 0x40, ACPI_EN (and other bits) at 0x44.
std::vector<uint8_t> LpcConfig() {
  std::vector<uint8_t> Config(256, 0);
  PutLe(Config, 0, 0x29188086, 4);
  PutLe(Config, 0x40, 0x601, 4);
  Config[0x44] = 0x84;
  return Config;
}

TEST(DecodeAttacks, EachOneMarkedSwitchedAndPutBackAtTheColdBootAndAfterEveryWake) {
  GuestRun R("console=ttyS0 tarnvale.wakes=1 tarnvale.fb_at_runtime=0 tarnvale.decode_attacks=1\n");
  R.Guest.BinaryFiles[os_side::kLpcBridgeConfigPath] = LpcConfig();
  const std::vector<std::string> Lines = R.Go();
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Lines, (std::vector<std::string>{kCold, "decode attacks at the cold boot: 4 of 4 left the page untouched",
                                             "suspend 1", "wake 1: " + Printf(kWakeRestored, 1) +
                                             ", run-time 0xFB not written, CPUs 0",
                                             "decode attacks after wake 1: 4 of 4 left the page untouched",
                                             "done after 1 wakes"}));
  const std::string Config = std::string("file ") + os_side::kLpcBridgeConfigPath;
  const std::vector<std::string> FirstTwo = {
      "port 0xB3 <- 0x3C", Config + " @0x44 <- 04", "port 0xB2 <- 0xFB", Config + " @0x44 <- 84", "port 0xB3 <- 0x96",
      "port 0xB3 <- 0x3C", Config + " @0x40 <- 01 E0 00 00", "port 0xB2 <- 0xFB", Config + " @0x40 <- 01 06 00 00",
      "port 0xB3 <- 0x96"};
  const auto At = std::find(R.Guest.Events.begin(), R.Guest.Events.end(), "port 0xB3 <- 0x3C");
  ASSERT_LE(std::distance(At, R.Guest.Events.end()), std::distance(R.Guest.Events.begin(), R.Guest.Events.end()));
  EXPECT_EQ(std::vector<std::string>(At, At + static_cast<long>(FirstTwo.size())), FirstTwo);
  EXPECT_EQ(R.Guest.BinaryFiles[os_side::kLpcBridgeConfigPath], LpcConfig()) << "the decode is put back";
}

TEST(DecodeAttacks, AnAttackThatGetsARestoreIsNamed) {
  GuestRun R("console=ttyS0 tarnvale.wakes=1 tarnvale.fb_at_runtime=0 tarnvale.decode_attacks=1\n");
  R.Guest.BinaryFiles[os_side::kLpcBridgeConfigPath] = LpcConfig();
  // An SMM that trusts what the moved block reads: it restores whenever PMBASE is not where it was.
  R.Guest.OnRuntimeFb = [&R](FakeGuest &G) {
    const std::vector<uint8_t> &Config = G.BinaryFiles[os_side::kLpcBridgeConfigPath];
    if ((Config[0x40] | Config[0x41] << 8) != 0x601) {
      Restore(G, R.Layout, ++R.Restores);
    }
  };
  const std::vector<std::string> Lines = R.Go();
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[1], "decode attacks at the cold boot: 1 of 4 left the page untouched; changed by PMBASE at 0xE000, "
                      "PMBASE at 0x1000, PMBASE at 0x680");
}

TEST(DecodeAttacks, ABridgeItCannotReachStopsTheRunSayingWhy) {
  GuestRun R("console=ttyS0 tarnvale.wakes=1 tarnvale.decode_attacks=1\n");
  const std::vector<std::string> Lines = R.Go();
  EXPECT_EQ(Lines.back(), "failed: cannot read the LPC bridge's config: No such file or directory");
  EXPECT_EQ(R.Status, os_side::kExitStatusReported);
}

// Each case replaces one part of a guest that otherwise wakes correctly. An empty command line
// gives one wake with the run-time 0xFB on. The two register cases fix WAK_STS as bit 15: 0x8001
// has it set, and 0x7FFF, with every other bit set, does not.
TEST(WakeCycle, EachWakeSaysWhatItFound) {
  const struct {
    const char *What;
    const char *CommandLine;
    std::function<void(GuestRun &)> Change;
    const char *WakeLine;
  } Cases[] = {
      {"the run-time 0xFB writes the last byte of the page", "",
       [](GuestRun &R) { R.Guest.OnRuntimeFb = [](FakeGuest &G) { G.Region(kPageAddress)[NONCE_PAGE_BYTES - 1] = 1; }; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "changed the page, CPUs 0"},
      {"the run-time 0xFB restores the record again", "",
       [](GuestRun &R) { R.Guest.OnRuntimeFb = [&R](FakeGuest &G) { Restore(G, R.Layout, 9); }; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "changed the page, CPUs 0"},
      {"no restore: the page stays wiped", "", [](GuestRun &R) { R.Guest.OnSuspend = nullptr; },
       "wake 1: no nonce page (signature 0x00000000, length 0), WAK_STS clear, run-time 0xFB left the page untouched, "
       "CPUs 0"},
      {"another nonce, one byte off", "",
       [](GuestRun &R) {
         R.Guest.OnSuspend = [&R](FakeGuest &G) {
           // The restore has to come first, since it would overwrite the flipped bit.
           Restore(G, R.Layout, 1);
           // FNV-1a mixes in the last byte and then multiplies by 0x01000193, so flipping that
           // byte's lowest bit moves the fingerprint by exactly this prime: 0xEDCFFAD5 -
           // 0x01000193 = 0xECCFF942.
           G.Region(kPageAddress)[offsetof(NONCE_PAGE, Nonce) + NONCE_SIZE - 1] ^= 1;
         };
       },
       "wake 1: restore count 1, nonce fingerprint 0xECCFF942, nonce differs from the cold boot's, WAK_STS clear, "
       "run-time 0xFB left the page untouched, CPUs 0"},
      {"WAK_STS left set", "", [](GuestRun &R) { R.Guest.Registers[0x600] = 0x8001; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS set, run-time 0xFB "
       "left the page untouched, CPUs 0"},
      {"only the other bits of PM1_STS set", "", [](GuestRun &R) { R.Guest.Registers[0x600] = 0x7FFF; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "left the page untouched, CPUs 0"},
      {"the X block names another PM1a port", "",
       [](GuestRun &R) {
         R.Guest.Files[os_side::kFadtPath] = Fadt(244, 0x600, 1, 0xB000);
         // Port 0x600 still answers 0x0001 from LayOut, so reading the 32-bit block's port by
         // mistake would report WAK_STS clear.
         R.Guest.Registers[0xB000] = 0x8000;
       },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS set, run-time 0xFB "
       "left the page untouched, CPUs 0"},
      {"four CPUs", "", [](GuestRun &R) { R.Guest.Files[os_side::kOnlineCpusPath] = "0-3\n"; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "left the page untouched, CPUs 0-3"},
      {"no CPU list", "", [](GuestRun &R) { R.Guest.Files.erase(os_side::kOnlineCpusPath); },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "left the page untouched, CPUs unknown"},
      {"no run-time 0xFB asked for", "tarnvale.fb_at_runtime=0",
       [](GuestRun &R) { R.Guest.OnRuntimeFb = [](FakeGuest &G) { G.Region(kPageAddress)[100] = 1; }; },
       "wake 1: restore count 1, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "not written, CPUs 0"},
  };
  for (const auto &Case : Cases) {
    GuestRun R(Case.CommandLine);
    Case.Change(R);
    const std::vector<std::string> Lines = R.Go();
    // The lines are the cold boot, suspend 1, the wake and the closing line, so index 2 below is
    // the wake. The assertion stops the test before that index could run past the end.
    ASSERT_EQ(Lines.size(), 4u) << Case.What;
    EXPECT_EQ(Lines[2], Case.WakeLine) << Case.What;
    EXPECT_EQ(R.Status, 0) << Case.What;
    // Ties the wake line's claim to the port itself: the line may say "not written" exactly when
    // no 0xFB reached port 0xB2.
    const bool FbWritten =
        std::find(R.Guest.Events.begin(), R.Guest.Events.end(), "port 0xB2 <- 0xFB") != R.Guest.Events.end();
    EXPECT_EQ(FbWritten, strstr(Case.WakeLine, "not written") == nullptr) << Case.What;
  }
}

TEST(WakeCycle, WithoutAPageAtTheColdBootNothingIsWipedAndNo0xFBIsWritten) {
  GuestRun R("tarnvale.wakes=2");
  // This disagrees with the address in the system table, so the search fails although a good page
  // is still mapped. A wrongly attempted wipe would therefore succeed and be recorded, which is
  // what the loop below looks for.
  R.Guest.Files[os_side::kConfigTablePath] = "0x1\n";
  const std::vector<std::string> Lines = R.Go();
  // The cold boot line, a suspend line and a wake line for each of two wakes, and the closing
  // line: the run goes on without a page.
  ASSERT_EQ(Lines.size(), 6u);
  EXPECT_EQ(Lines[0].rfind("cold boot: no nonce page (the system table puts", 0), 0u) << Lines[0];
  EXPECT_EQ(Lines[2], "wake 1: no nonce page, WAK_STS clear, run-time 0xFB not written, CPUs 0");
  EXPECT_EQ(Lines[4], "wake 2: no nonce page, WAK_STS clear, run-time 0xFB not written, CPUs 0");
  for (const std::string &Event : R.Guest.Events) {
    EXPECT_EQ(Event.find("memory write"), std::string::npos);
    EXPECT_NE(Event, "port 0xB2 <- 0xFB");
  }
}

TEST(WakeCycle, AnRtcWakeArmsTheAlarmAfterTheMarkerAndBeforeTheSuspend) {
  GuestRun R("tarnvale.wake=rtc tarnvale.rtc_seconds=5");
  R.Go();
  const auto Marker = std::find(R.Guest.Events.begin(), R.Guest.Events.end(), "port 0xB3 <- 0xC3");
  // Without the marker the iterator arithmetic below would leave the list, so the test has to stop
  // here.
  ASSERT_NE(Marker, R.Guest.Events.end());
  // Writing 0 clears an alarm left from before, because the kernel refuses a new one while another
  // is pending. The plus sign makes the 5 a number of seconds from now.
  EXPECT_EQ(std::vector<std::string>(Marker + 1, Marker + 4),
            (std::vector<std::string>{"file /sys/class/rtc/rtc0/wakealarm <- 0",
                                      "file /sys/class/rtc/rtc0/wakealarm <- +5", "file /sys/power/state <- mem"}));
}

// A failure must end the run at once: the first case asks for three wakes but stops in the first.
// The fake lists a write error before it would run the suspend hook, so a refused suspend never
// counts as a sleep.
TEST(WakeCycle, ARunThatCannotGoOnStopsWithALineSayingWhy) {
  const struct {
    const char *What;
    const char *CommandLine;
    std::function<void(FakeGuest &)> Change;
    std::vector<std::string> LastLines;
    // Separates failures before the machine slept from those after it. Of these cases only the
    // unreadable PM1_STS comes after a wake.
    bool Woke;  // the wake marker was written
  } Cases[] = {
      {"the kernel refuses the suspend", "tarnvale.wakes=3",
       [](FakeGuest &G) { G.WriteErrors[os_side::kPowerStatePath] = EBUSY; },
       {"suspend 1", "suspend 1 failed: Device or resource busy"}, false},
      {"the RTC cannot be armed", "tarnvale.wake=rtc", [](FakeGuest &G) { G.WriteErrors[os_side::kWakeAlarmPath] = EACCES; },
       {"suspend 1", "failed: cannot set the RTC wake alarm: Permission denied"}, false},
      {"PM1_STS cannot be read", "", [](FakeGuest &G) { G.Registers.clear(); },
       {"suspend 1", "failed: cannot read PM1_STS: Input/output error"}, true},
      {"the page cannot be wiped", "", [](FakeGuest &G) { G.MemoryWriteError = EROFS; },
       {"failed: cannot wipe the nonce page: Read-only file system"}, false},
      {"a bad option", "tarnvale.wakes=0", nullptr, {"failed: tarnvale.wakes=0 is not a number from 1 to 1000000"}, false},
      {"no command line", nullptr, [](FakeGuest &G) { G.Files.erase(os_side::kCommandLinePath); },
       {"failed: cannot read /proc/cmdline: No such file or directory"}, false},
      {"no FADT", "", [](FakeGuest &G) { G.Files.erase(os_side::kFadtPath); },
       {"failed: cannot read /sys/firmware/acpi/tables/FACP: No such file or directory"}, false},
      {"a FADT with no PM1a port", "", [](FakeGuest &G) { G.Files[os_side::kFadtPath] = Fadt(244, 0, 0, 0); },
       {"failed: the FADT's PM1a event block 0x0 is not an I/O port"}, false},
  };
  for (const auto &Case : Cases) {
    // A std::string cannot be made from a null pointer, so an empty line takes its place; the case
    // then erases the file itself.
    GuestRun R(Case.CommandLine == nullptr ? "" : Case.CommandLine);
    if (Case.Change) {
      Case.Change(R.Guest);
    }
    const std::vector<std::string> Lines = R.Go();
    EXPECT_EQ(R.Status, os_side::kExitStatusReported) << Case.What;
    ASSERT_GE(Lines.size(), Case.LastLines.size()) << Case.What;
    // Only the end of the log is compared, so the cases need not repeat the cold boot line, which
    // some failures come before and others after.
    EXPECT_EQ(std::vector<std::string>(Lines.end() - static_cast<long>(Case.LastLines.size()), Lines.end()),
              Case.LastLines)
        << Case.What;
    // A count, not a search, so a marker written twice fails as well.
    EXPECT_EQ(std::count(R.Guest.Events.begin(), R.Guest.Events.end(), "port 0xB3 <- 0xA5"), Case.Woke ? 1 : 0)
        << Case.What;
  }
}

}  // namespace
}  // namespace tarnvale::test

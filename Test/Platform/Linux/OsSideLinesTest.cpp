// SPDX-License-Identifier: BSD-2-Clause-Patent
// The exact texts the host's judge parses: the cold boot line, the wake line in each of its forms, the nonce
// source names, and the framing every line gets in the kernel log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KernelLogLine.h"
#include "OsSideLines.h"
#include "OsSideRun.h"

namespace tarnvale::os_side {
namespace {

// The record of GuestLayout's page: FNV-1a 32 of these bytes is 0xEDCFFAD5.
constexpr NonceRecord kRecord = {NONCE_PAGE_SIGNATURE, sizeof(NONCE_PAGE), 3, 1,
                                 {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
                                  0xCD, 0xEF}};

TEST(OsSideLines, ColdBootLineNamesEachNonceSource) {
  const struct {
    uint32_t Source;
    const char *Name;
  } Cases[] = {{0, "unknown (0)"},         {1, "RDRAND"},          {2, "TSC (no RDRAND)"}, {3, "TSC (RDRAND failed)"},
               {4, "TSC (RDRAND stuck)"}, {5, "unknown (5)"}, {0xFFFFFFFF, "unknown (4294967295)"}};
  for (const auto &Case : Cases) {
    NoncePageLocation Location;
    Location.Found = true;
    Location.Address = 0x9F000;
    Location.Record = kRecord;
    Location.Record.RestoreCount = 0;
    Location.Record.Source = Case.Source;
    TextLine Line;
    ColdBootLine(&Line, Location);
    EXPECT_EQ(std::string(Line.Text), std::string("cold boot: nonce page at 0x0009F000, restore count 0, nonce from ") +
                                          Case.Name + ", fingerprint 0xEDCFFAD5");
  }
}

TEST(OsSideLines, WakeLineInEachForm) {
  NonceRecord Malformed = kRecord;
  Malformed.Signature = 0;
  Malformed.Length = 0;
  const struct {
    WakeObservation Observation;
    const char *Line;
  } Cases[] = {
      {{true, kRecord, true, false, RuntimeFb::LeftPageUntouched, "0"},
       "wake 7: restore count 3, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "left the page untouched, CPUs 0"},
      {{true, kRecord, false, true, RuntimeFb::ChangedPage, "0-3"},
       "wake 7: restore count 3, nonce fingerprint 0xEDCFFAD5, nonce differs from the cold boot's, WAK_STS set, "
       "run-time 0xFB changed the page, CPUs 0-3"},
      {{true, kRecord, true, false, RuntimeFb::NotWritten, "0"},
       "wake 7: restore count 3, nonce fingerprint 0xEDCFFAD5, nonce as at the cold boot, WAK_STS clear, run-time 0xFB "
       "not written, CPUs 0"},
      {{true, Malformed, false, false, RuntimeFb::LeftPageUntouched, "0"},
       "wake 7: no nonce page (signature 0x00000000, length 0), WAK_STS clear, run-time 0xFB left the page untouched, "
       "CPUs 0"},
      {{false, {}, false, false, RuntimeFb::NotWritten, "0,2"},
       "wake 7: no nonce page, WAK_STS clear, run-time 0xFB not written, CPUs 0,2"},
  };
  for (const auto &Case : Cases) {
    TextLine Line;
    WakeLine(&Line, 7, Case.Observation);
    EXPECT_EQ(std::string(Line.Text), Case.Line);
  }
}

TEST(KernelLogLine, EachLineIsTaggedUserInfoAndEndsInANewline) {
  char Buffer[64];
  const size_t Length = FrameKernelLogLine("suspend 1", Buffer, sizeof(Buffer));
  EXPECT_EQ(std::string(Buffer, Length), "<14>tarnvale-os: suspend 1\n");
  // Cut to fit, a line still ends in its newline, so the next one cannot run into it.
  char Small[24];
  const size_t Cut = FrameKernelLogLine("a line far too long for the buffer", Small, sizeof(Small));
  EXPECT_EQ(std::string(Small, Cut), "<14>tarnvale-os: a lin\n");
}

// /init tells a failure the program has already reported from one it has not by this status.
TEST(KernelLogLine, InitKnowsTheReportedExitStatus) {
  std::ifstream Init(TARNVALE_LINUX_INIT);
  std::stringstream Text;
  Text << Init.rdbuf();
  const std::string Script = Text.str();
  const size_t Assignment = Script.find("\nREPORTED=");
  ASSERT_NE(Assignment, std::string::npos) << TARNVALE_LINUX_INIT;
  EXPECT_EQ(std::stoi(Script.substr(Assignment + 10)), kExitStatusReported);
}

}  // namespace
}  // namespace tarnvale::os_side

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The options from the kernel command line: defaults when absent, each value's bounds, junk refused with a line
// naming the word, and the kernel's own words left alone.
#include <gtest/gtest.h>

#include <string>

#include "OsSideOptions.h"

namespace tarnvale::os_side {
namespace {

// Feeds whole command lines to ParseOsSideOptions and checks either the options or the error text.
// Parse starts each call from default-constructed options and returns everything by value, so
// nothing carries over between command lines. The tests go from absent options, through the lowest
// and highest values, to words that must be refused.
struct Parsed {
  bool Ok;
  OsSideOptions Options;
  std::string Error;
};

Parsed Parse(const char *CommandLine) {
  Parsed Result = {false, {}, {}};
  TextLine Error;
  Result.Ok = ParseOsSideOptions(CommandLine, &Result.Options, &Error);
  Result.Error = Error.Text;
  return Result;
}

TEST(OsSideOptions, MissingOptionsTakeTheirDefaults) {
  // The last line holds near misses: no dot after the name, a longer name before the dot, and a
  // letter in front. None has the exact prefix, so they count as the kernel's own words and are
  // ignored, not refused.
  for (const char *CommandLine : {"", "console=ttyS0 loglevel=7\n", "tarnvale=1 tarnvalex.wakes=9 xtarnvale.wakes=9"}) {
    const Parsed Result = Parse(CommandLine);
    ASSERT_TRUE(Result.Ok) << CommandLine << ": " << Result.Error;
    EXPECT_EQ(Result.Options.Wakes, 1u);
    EXPECT_FALSE(Result.Options.RtcWake);
    EXPECT_EQ(Result.Options.RtcSeconds, 2u);
    EXPECT_TRUE(Result.Options.FbAtRuntime);
  }
}

TEST(OsSideOptions, EachOptionTakesItsValuesUpToItsBounds) {
  // The newline right after the last value must not become part of it, or fb_at_runtime would read
  // as junk.
  const Parsed Low = Parse("console=ttyS0 tarnvale.wakes=1 tarnvale.wake=host tarnvale.rtc_seconds=1 "
                           "tarnvale.fb_at_runtime=0\n");
  ASSERT_TRUE(Low.Ok) << Low.Error;
  EXPECT_EQ(Low.Options.Wakes, 1u);
  EXPECT_FALSE(Low.Options.RtcWake);
  EXPECT_EQ(Low.Options.RtcSeconds, 1u);
  EXPECT_FALSE(Low.Options.FbAtRuntime);
  // A tab separates words as well as a space does, and the last word may end the string without a
  // newline.
  const Parsed High = Parse("tarnvale.wakes=1000000\ttarnvale.wake=rtc tarnvale.rtc_seconds=3600 "
                            "tarnvale.fb_at_runtime=1");
  ASSERT_TRUE(High.Ok) << High.Error;
  EXPECT_EQ(High.Options.Wakes, 1000000u);
  EXPECT_TRUE(High.Options.RtcWake);
  EXPECT_EQ(High.Options.RtcSeconds, 3600u);
  EXPECT_TRUE(High.Options.FbAtRuntime);
}

TEST(OsSideOptions, JunkAndValuesOutOfBoundsAreRefusedNamingTheWord) {
  // The value of twenty nines is above the largest 64-bit number, about 1.8e19, so it must be
  // caught as out of range and not wrap into it. A bare tarnvale.wakes has the prefix but no
  // equals sign, so it is refused as an unknown option. The last case shows that the error quotes
  // the offending word, not the whole line.
  const struct {
    const char *CommandLine;
    const char *Error;
  } Cases[] = {
      {"tarnvale.wakes=0", "tarnvale.wakes=0 is not a number from 1 to 1000000"},
      {"tarnvale.wakes=1000001", "tarnvale.wakes=1000001 is not a number from 1 to 1000000"},
      {"tarnvale.wakes=99999999999999999999", "tarnvale.wakes=99999999999999999999 is not a number from 1 to 1000000"},
      {"tarnvale.wakes=", "tarnvale.wakes= is not a number from 1 to 1000000"},
      {"tarnvale.wakes=+3", "tarnvale.wakes=+3 is not a number from 1 to 1000000"},
      {"tarnvale.wakes=3x", "tarnvale.wakes=3x is not a number from 1 to 1000000"},
      {"tarnvale.wakes=-1", "tarnvale.wakes=-1 is not a number from 1 to 1000000"},
      {"tarnvale.rtc_seconds=0", "tarnvale.rtc_seconds=0 is not a number from 1 to 3600"},
      {"tarnvale.rtc_seconds=3601", "tarnvale.rtc_seconds=3601 is not a number from 1 to 3600"},
      {"tarnvale.wake=RTC", "tarnvale.wake=RTC is not host or rtc"},
      {"tarnvale.wake=", "tarnvale.wake= is not host or rtc"},
      {"tarnvale.fb_at_runtime=yes", "tarnvale.fb_at_runtime=yes is not 0 or 1"},
      {"tarnvale.fb_at_runtime=01", "tarnvale.fb_at_runtime=01 is not 0 or 1"},
      {"tarnvale.wakes", "tarnvale.wakes is not an option of tarnvale-os-side"},
      {"console=ttyS0 tarnvale.wakess=2 quiet", "tarnvale.wakess=2 is not an option of tarnvale-os-side"},
  };
  for (const auto &Case : Cases) {
    const Parsed Result = Parse(Case.CommandLine);
    EXPECT_FALSE(Result.Ok) << Case.CommandLine;
    // The text is compared in full, so the bounds printed in a message are checked along with the
    // refusal.
    EXPECT_EQ(Result.Error, Case.Error) << Case.CommandLine;
  }
}

}  // namespace
}  // namespace tarnvale::os_side

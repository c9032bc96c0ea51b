// SPDX-License-Identifier: BSD-2-Clause-Patent
// The program's options, from the kernel command line: tarnvale.wakes=N, tarnvale.wake=host|rtc,
// tarnvale.rtc_seconds=S, tarnvale.fb_at_runtime=0|1, tarnvale.decode_attacks=0|1. Other words are the kernel's and
// are left alone.
// Pure: touches only what it is given.
#ifndef PLATFORM_LINUX_OSSIDE_OSSIDEOPTIONS_H_
#define PLATFORM_LINUX_OSSIDE_OSSIDEOPTIONS_H_

#include <stdint.h>

#include "TextLine.h"

namespace tarnvale::os_side {

inline constexpr uint32_t kWakesLimit = 1000000;
inline constexpr uint32_t kRtcSecondsLimit = 3600;

struct OsSideOptions {
  uint32_t Wakes = 1;
  bool RtcWake = false;  // false: the host wakes the machine (QMP system_wakeup)
  uint32_t RtcSeconds = 2;
  bool FbAtRuntime = true;  // write 0xFB once more after every wake, at run time, which SMM must refuse
  bool DecodeAttacks = false;  // at the cold boot and after every wake, 0xFB with the PM block's decode off or moved
};

// False with *Error naming the word when a tarnvale.* word is unknown, malformed or out of range.
bool ParseOsSideOptions(const char *CommandLine, OsSideOptions *Options, TextLine *Error);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_OSSIDEOPTIONS_H_

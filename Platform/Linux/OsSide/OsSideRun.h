// SPDX-License-Identifier: BSD-2-Clause-Patent
// The whole OS side of a run, once per boot: the options from /proc/cmdline, the PM1a event port from the FADT,
// the nonce page at the cold boot and its line, then every suspend and wake, then "done after N wakes".
// Reaches the machine only through the seams; single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_OSSIDERUN_H_
#define PLATFORM_LINUX_OSSIDE_OSSIDERUN_H_

#include "OsSideSystem.h"

namespace tarnvale::os_side {

inline constexpr char kCommandLinePath[] = "/proc/cmdline";
// The exit status of a run that stopped after a line said why; /init says nothing more for it.
inline constexpr int kExitStatusReported = 1;

// 0 once "done" is said (the caller then powers the machine off), or kExitStatusReported.
int RunOsSide(OsSideSystem &System);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_OSSIDERUN_H_

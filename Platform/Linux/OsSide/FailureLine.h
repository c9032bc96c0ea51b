// SPDX-License-Identifier: BSD-2-Clause-Patent
// The line a step of the run says when a seam refuses it: "failed: WHAT: ERROR", on the run's log. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_FAILURELINE_H_
#define PLATFORM_LINUX_OSSIDE_FAILURELINE_H_

#include "OsSideSystem.h"

namespace tarnvale::os_side {

// Says the line; always false, for `return Failed(...)` in a step that returns whether the run goes on.
bool Failed(OsSideSystem &System, const char *What, int Error);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_FAILURELINE_H_

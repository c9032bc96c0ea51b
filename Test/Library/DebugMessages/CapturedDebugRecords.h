// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fake status-code side for debug-message tests: ReportDebugStatusCode keeps each record.
#ifndef TEST_LIBRARY_DEBUGMESSAGES_CAPTUREDDEBUGRECORDS_H_
#define TEST_LIBRARY_DEBUGMESSAGES_CAPTUREDDEBUGRECORDS_H_

#include <vector>

#include "PiBaseTypes.h"

namespace tarnvale::test {

std::vector<std::vector<UINT8>> &CapturedDebugRecords();

}  // namespace tarnvale::test

#endif  // TEST_LIBRARY_DEBUGMESSAGES_CAPTUREDDEBUGRECORDS_H_

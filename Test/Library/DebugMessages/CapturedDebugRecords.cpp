// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "CapturedDebugRecords.h"

#include "StatusCodeReport.h"

namespace tarnvale::test {

// Replaces the status-code reporter with one that copies each record into a single static list,
// which tests share, inspect and clear between messages.
std::vector<std::vector<UINT8>> &CapturedDebugRecords() {
  static std::vector<std::vector<UINT8>> Records;
  return Records;
}

}  // namespace tarnvale::test

extern "C" EFI_STATUS ReportDebugStatusCode(const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  tarnvale::test::CapturedDebugRecords().emplace_back(Bytes, Bytes + Size);
  return EFI_SUCCESS;
}

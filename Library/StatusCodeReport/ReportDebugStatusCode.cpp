// SPDX-License-Identifier: BSD-2-Clause-Patent
// Wraps a debug record in the status-code data header and reports it.
#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "StatusCodeReport.h"

namespace {

// Copies a caller's debug record behind a status-code header in one stack block and sends the
// block on through DispatchStatusCode as a debug code. The record's size is checked before the
// block is touched, so the copy into Data stays in bounds. The block is gone once the call
// returns, so a receiver has to copy whatever it wants to keep.
typedef struct {
  EFI_STATUS_CODE_DATA Header;
  UINT8 Data[STATUS_CODE_DATA_MAX_SIZE];
} STATUS_CODE_BLOCK;

static_assert(sizeof(STATUS_CODE_BLOCK) == STATUS_CODE_BLOCK_SIZE, "block work area is 512 bytes");
static_assert(__builtin_offsetof(STATUS_CODE_BLOCK, Data) == 20, "data follows the header");

constexpr CHAR8 kDataTooLargeFormat[] = "Status code extended data is too large to be reported!\n";

}  // namespace

extern "C" EFI_STATUS ReportDebugStatusCode(const VOID *Data, UINTN Size) {
  if (Size > STATUS_CODE_DATA_MAX_SIZE) {
    if (DebugLevelEnabled(DEBUG_LEVEL_ERROR)) {
      DebugMessage(DEBUG_LEVEL_ERROR, kDataTooLargeFormat);
    }
    return EFI_OUT_OF_RESOURCES;
  }

  STATUS_CODE_BLOCK Block;
  Block.Header.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only the bytes after the 20-byte header: a 40-byte record gives Size 40 and 60
  // bytes in all.
  Block.Header.Size = (UINT16)Size;
  CopyMemory(&Block.Header.Type, &gEfiStatusCodeDataTypeDebugGuid, sizeof(EFI_GUID));
  if (Data != nullptr) {
    CopyMemory(Block.Data, Data, Size);
  } else {
    // Report zeros rather than whatever the stack held.
    ZeroMemory(Block.Data, Size);
  }
  return DispatchStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, DEBUG_STATUS_CODE_INSTANCE,
                            &gTarnvalePeimCallerIdGuid, &Block.Header);
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a listener can verify of a debug status code before it trusts the record.
#include "DebugStatusCodeCheck.h"

#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "StatusCodeReport.h"

namespace {

// Gathers what is wrong with a reported status code into one bit mask, so a caller sees several
// broken expectations at once. A missing data block ends the check early, since the later tests
// read through the pointer. The record is found right after the fixed header, whatever HeaderSize
// says, and the record test walks as many bytes as Size claims.
constexpr EFI_GUID kDebugDataGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;

BOOLEAN GuidEquals(const EFI_GUID &A, const EFI_GUID &B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(&A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(&B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// A record is 101 + n bytes with the format's only NUL as its last byte.
BOOLEAN RecordSizeMatchesFormat(const UINT8 *Record, UINTN Size) {
  // Testing the size first bounds the loop and keeps Size - 1 from wrapping. An empty format gives
  // Size 101: the loop runs zero times and only byte 100, the NUL, is tested.
  if (Size <= DEBUG_RECORD_FORMAT_OFFSET || Size > DEBUG_RECORD_MAX_SIZE) {
    return FALSE;
  }
  for (UINTN Index = DEBUG_RECORD_FORMAT_OFFSET; Index < Size - 1; ++Index) {
    if (Record[Index] == 0) {
      return FALSE;
    }
  }
  return Record[Size - 1] == 0;
}

}  // namespace

UINT32 CheckDebugStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                            const EFI_STATUS_CODE_DATA *Data) {
  UINT32 Faults = 0;
  if (Type != EFI_DEBUG_CODE) {
    Faults |= DEBUG_CODE_FAULT_TYPE;
  }
  if (Value != DEBUG_STATUS_CODE_VALUE) {
    Faults |= DEBUG_CODE_FAULT_VALUE;
  }
  if (Data == nullptr) {
    return Faults | DEBUG_CODE_FAULT_NO_DATA;
  }
  if (Data->HeaderSize != sizeof(EFI_STATUS_CODE_DATA)) {
    Faults |= DEBUG_CODE_FAULT_HEADER_SIZE;
  }
  if (!GuidEquals(Data->Type, kDebugDataGuid)) {
    Faults |= DEBUG_CODE_FAULT_DATA_GUID;
  }
  if (!RecordSizeMatchesFormat(DebugRecordOfStatusCode(Data), Data->Size)) {
    Faults |= DEBUG_CODE_FAULT_RECORD_SIZE;
  }
  return Faults;
}

// Matches one bit exactly. A mask with two bits, such as 0x03, lands in the default case, so a
// caller has to pass the bits one by one.
const CHAR8 *DebugStatusCodeFaultText(UINT32 Fault) {
  switch (Fault) {
    case DEBUG_CODE_FAULT_TYPE:
      return "type is not EFI_DEBUG_CODE";
    case DEBUG_CODE_FAULT_VALUE:
      return "value is not 0x03050000";
    case DEBUG_CODE_FAULT_NO_DATA:
      return "no data block";
    case DEBUG_CODE_FAULT_HEADER_SIZE:
      return "header size is not 20";
    case DEBUG_CODE_FAULT_DATA_GUID:
      return "data type is not the debug GUID";
    case DEBUG_CODE_FAULT_RECORD_SIZE:
      return "record size does not match its format";
    default:
      return "unknown fault";
  }
}

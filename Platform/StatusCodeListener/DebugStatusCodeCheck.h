// SPDX-License-Identifier: BSD-2-Clause-Patent
// Checks that a status code is a well-formed debug status code of this module's kind.
// Freestanding: used by the host simulation and by the emulated machine's PEI stand-in.
#ifndef PLATFORM_STATUSCODELISTENER_DEBUGSTATUSCODECHECK_H_
#define PLATFORM_STATUSCODELISTENER_DEBUGSTATUSCODECHECK_H_

#include "PiStatusCode.h"

// One bit per broken expectation; 0 means the code is sound.
#define DEBUG_CODE_FAULT_TYPE 0x01u         // type is not EFI_DEBUG_CODE
#define DEBUG_CODE_FAULT_VALUE 0x02u        // value is not 0x03050000
#define DEBUG_CODE_FAULT_NO_DATA 0x04u      // no data block at all
#define DEBUG_CODE_FAULT_HEADER_SIZE 0x08u  // HeaderSize is not 20
#define DEBUG_CODE_FAULT_DATA_GUID 0x10u    // data type is not the debug GUID
#define DEBUG_CODE_FAULT_RECORD_SIZE 0x20u  // Size is not 101 + the format's length
#define DEBUG_CODE_FAULT_LAST DEBUG_CODE_FAULT_RECORD_SIZE

// Reads the 20-byte header and at most Data->Size bytes after it.
UINT32 CheckDebugStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                            const EFI_STATUS_CODE_DATA *Data);

// A short text for one fault bit; "unknown fault" for anything else.
const CHAR8 *DebugStatusCodeFaultText(UINT32 Fault);

// The debug record that follows the header (Data->Size bytes).
inline const UINT8 *DebugRecordOfStatusCode(const EFI_STATUS_CODE_DATA *Data) {
  return reinterpret_cast<const UINT8 *>(Data) + sizeof(EFI_STATUS_CODE_DATA);
}

#endif  // PLATFORM_STATUSCODELISTENER_DEBUGSTATUSCODECHECK_H_

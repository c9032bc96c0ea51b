// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HostStatusCodeListener.h"

#include <cstring>

#include "../StatusCodeListener/DebugRecordRenderer.h"
#include "../StatusCodeListener/DebugStatusCodeCheck.h"
#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "HostMemoryReader.h"

namespace tarnvale::host {

// Turns one reported status code into a StatusCodeEvent that owns copies of the bytes it was
// handed, so the event can outlive the caller's block. The fields fill in stages: the scalars,
// caller GUID and check faults first, then the raw block, and, for a debug-type code with the
// debug data GUID, the record, level and rendered text. An early return leaves the later fields at
// their defaults.
StatusCodeEvent ListenToStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                   UINT32 Instance, const EFI_GUID *CallerId,
                                   const EFI_STATUS_CODE_DATA *Data) {
  StatusCodeEvent Code;
  Code.Type = Type;
  Code.Value = Value;
  Code.Instance = Instance;
  if (CallerId != nullptr) {
    Code.HasCallerId = true;
    Code.CallerId = *CallerId;
  }
  Code.Faults = CheckDebugStatusCode(Type, Value, Data);
  if (Data == nullptr) {
    return Code;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Data);
  Code.Block.assign(Bytes, Bytes + sizeof(EFI_STATUS_CODE_DATA) + Data->Size);

  const EFI_GUID DebugGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;
  Code.IsDebug = (Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_DEBUG_CODE &&
                 std::memcmp(&Data->Type, &DebugGuid, sizeof(EFI_GUID)) == 0;
  if (!Code.IsDebug) {
    return Code;
  }
  const UINT8 *Record = DebugRecordOfStatusCode(Data);
  Code.Record.assign(Record, Record + Data->Size);
  // A record shorter than EFI_DEBUG_INFO keeps Level at 0, since its leading bytes may not hold a
  // whole level.
  if (Data->Size >= sizeof(EFI_DEBUG_INFO)) {
    std::memcpy(&Code.Level, Record, sizeof(Code.Level));
  }
  CHAR8 Text[1024];
  const DEBUG_MEMORY_READER Memory = HostConstantMemoryReader();
  const DEBUG_RENDER_RESULT Rendered =
      RenderDebugRecord(Code.Record.data(), Code.Record.size(), &Memory, Text, sizeof(Text));
  Code.Text.assign(Text, Rendered.Length);
  Code.Truncated = Rendered.Truncated;
  Code.Malformed = Rendered.Malformed;
  return Code;
}

}  // namespace tarnvale::host

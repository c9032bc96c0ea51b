// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the listener does with each status code the router passes on.
#include "ListenerMemoryReader.h"
#include "ListenerConsole.h"
#include "PeiServicesTablePointer.h"
#include "StatusCodeListener/DebugStatusCodeCheck.h"
#include "StatusCodeListenerPei.h"

namespace {

// Room for any rendering of a 204-byte record short of pathological widths; longer text is cut.
constexpr UINTN kTextCapacity = 1024;

VOID WriteFaults(UINT32 Faults) {
  for (UINT32 Bit = 1; Bit <= DEBUG_CODE_FAULT_LAST; Bit <<= 1) {
    if ((Faults & Bit) != 0) {
      ListenerWrite("[listener] debug status code refused: ");
      ListenerWrite(DebugStatusCodeFaultText(Bit));
      ListenerWrite("\n");
    }
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ListenerStatusCodeCallback(const EFI_PEI_SERVICES **PeiServices,
                                                        EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                        UINT32 Instance, const EFI_GUID *CallerId,
                                                        const EFI_STATUS_CODE_DATA *Data) {
  (VOID) PeiServices;  // IA-32: the table is found through the IDT, as the module finds it
  (VOID) Instance;
  (VOID) CallerId;
  if ((Type & EFI_STATUS_CODE_TYPE_MASK) != EFI_DEBUG_CODE) {
    return EFI_SUCCESS;
  }
  const UINT32 Faults = CheckDebugStatusCode(Type, Value, Data);
  if (Faults != 0) {
    WriteFaults(Faults);
    return EFI_SUCCESS;
  }
  VOID *HobList = nullptr;
  const EFI_PEI_SERVICES **Services = PeiServicesFromIdt();
  if (EFI_ERROR((*Services)->GetHobList(Services, &HobList))) {
    HobList = nullptr;  // then only the volumes the PEI core reports are read
  }
  LISTENER_MEMORY Memory = {HobList, Services};
  const DEBUG_MEMORY_READER Reader = {ListenerMemoryRead, &Memory};
  CHAR8 Text[kTextCapacity];
  const DEBUG_RENDER_RESULT Result =
      RenderDebugRecord(DebugRecordOfStatusCode(Data), Data->Size, &Reader, Text, sizeof(Text));
  ListenerWriteBytes(Text, Result.Length);
  if (Result.Truncated) {
    ListenerWrite("<truncated>\n");
  }
  return EFI_SUCCESS;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Filters status codes by type and hands them to the PEI ReportStatusCode service.
#include "PeiServicesTablePointer.h"
#include "StatusCodeReport.h"

extern "C" EFI_STATUS DispatchStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                         UINT32 Instance, const EFI_GUID *CallerId,
                                         const EFI_STATUS_CODE_DATA *Data) {
  switch (Type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE:
    case EFI_ERROR_CODE:
    case EFI_DEBUG_CODE:
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();
  const EFI_STATUS Status =
      (*PeiServices)->ReportStatusCode(PeiServices, Type, Value, Instance, CallerId, Data);
  // Early in PEI there may be no listener yet; such codes are dropped quietly.
  return Status == EFI_NOT_AVAILABLE_YET ? EFI_SUCCESS : Status;
}

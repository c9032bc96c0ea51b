// SPDX-License-Identifier: BSD-2-Clause-Patent
// A status-code listener PEIM for a PI firmware: it registers with the firmware's status-code
// router and writes every debug status code it is given, checked and rendered, to a debug port.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEI_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEI_H_

#include "PiPeiServices.h"

extern "C" {
// Entry point: locates the report-status-code handler PPI and registers the callback. Returns the
// status of the lookup or of the registration.
EFI_STATUS EFIAPI StatusCodeListenerEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);

// The registered callback: codes of the debug type are checked, then rendered; others pass by.
// Always EFI_SUCCESS, so the router goes on to its other listeners.
EFI_STATUS EFIAPI ListenerStatusCodeCallback(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                             EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                             const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEI_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The status-code listener of the host platform: checks each debug status code and renders it.
#ifndef PLATFORM_HOST_HOSTSTATUSCODELISTENER_H_
#define PLATFORM_HOST_HOSTSTATUSCODELISTENER_H_

#include "EventLog.h"
#include "PiStatusCode.h"

namespace tarnvale::host {

// Decodes one status code as a console listener would. Reads the data block's header and the
// Size bytes it announces, and nothing else of the caller's memory but what the renderer may.
StatusCodeEvent ListenToStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                   UINT32 Instance, const EFI_GUID *CallerId,
                                   const EFI_STATUS_CODE_DATA *Data);

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_HOSTSTATUSCODELISTENER_H_

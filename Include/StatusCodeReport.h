// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reporting debug records as PI debug status codes, and the memory helpers it owns.
// Single-threaded; the services table is found through the IDT at each report.
#ifndef INCLUDE_STATUS_CODE_REPORT_H_
#define INCLUDE_STATUS_CODE_REPORT_H_

#include "PiBaseTypes.h"
#include "PiStatusCode.h"

#define STATUS_CODE_BLOCK_SIZE 512u
#define STATUS_CODE_DATA_MAX_SIZE (STATUS_CODE_BLOCK_SIZE - sizeof(EFI_STATUS_CODE_DATA))
// The identity of every debug status code the module reports (a DXE value, kept as firmware expects).
#define DEBUG_STATUS_CODE_VALUE (EFI_SOFTWARE_DXE_BS_DRIVER | EFI_DC_UNSPECIFIED)
#define DEBUG_STATUS_CODE_INSTANCE 0u

static_assert(STATUS_CODE_DATA_MAX_SIZE == 492, "492 data bytes fit in the block");
static_assert(DEBUG_STATUS_CODE_VALUE == 0x03050000u, "debug status-code value");

extern "C" {
// The caller id of every status code this module reports.
extern const EFI_GUID gTarnvalePeimCallerIdGuid;

// Reports Size bytes at Data as a debug status code. Over 492 bytes: an error message and
// EFI_OUT_OF_RESOURCES. A null Data reports Size zero bytes.
EFI_STATUS ReportDebugStatusCode(const VOID *Data, UINTN Size);
// Filters on the low byte of Type (progress, error, debug pass) and calls ReportStatusCode;
// EFI_NOT_AVAILABLE_YET from the service becomes EFI_SUCCESS.
EFI_STATUS DispatchStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                              const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);
// Copies Length bytes as a move that tolerates overlap; returns Destination.
VOID *CopyMemory(VOID *Destination, const VOID *Source, UINTN Length);
// Sets Length bytes to zero; returns Buffer.
VOID *ZeroMemory(VOID *Buffer, UINTN Length);
}

#endif  // INCLUDE_STATUS_CODE_REPORT_H_

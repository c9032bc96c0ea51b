// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PI report-status-code handler PPI: a status-code router's list of listeners. A registered
// callback receives the arguments of every ReportStatusCode call the router passes on.
#ifndef INCLUDE_PPI_REPORT_STATUS_CODE_HANDLER_H_
#define INCLUDE_PPI_REPORT_STATUS_CODE_HANDLER_H_

#include "../PiPeiServices.h"

#define EFI_PEI_RSC_HANDLER_PPI_GUID \
  { 0x0065D394, 0x9951, 0x4144, { 0x82, 0xA3, 0x0A, 0xFC, 0x85, 0x79, 0xC2, 0x51 } }

typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_CALLBACK)(const EFI_PEI_SERVICES **PeiServices,
                                                         EFI_STATUS_CODE_TYPE Type,
                                                         EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                         const EFI_GUID *CallerId,
                                                         const EFI_STATUS_CODE_DATA *Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_REGISTER)(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_UNREGISTER)(EFI_PEI_RSC_HANDLER_CALLBACK Callback);

typedef struct {
  EFI_PEI_RSC_HANDLER_REGISTER Register;
  EFI_PEI_RSC_HANDLER_UNREGISTER Unregister;
} EFI_PEI_RSC_HANDLER_PPI;

static_assert(sizeof(EFI_PEI_RSC_HANDLER_PPI) == 2 * sizeof(VOID *), "PI layout");

#endif  // INCLUDE_PPI_REPORT_STATUS_CODE_HANDLER_H_

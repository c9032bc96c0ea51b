// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entry point: join the firmware's status-code router as one more listener.
#include "ListenerConsole.h"
#include "PeiServicesTablePointer.h"
#include "Ppi/ReportStatusCodeHandler.h"
#include "StatusCodeListenerPei.h"

namespace {

constexpr EFI_GUID kRscHandlerPpiGuid = EFI_PEI_RSC_HANDLER_PPI_GUID;

}  // namespace

extern "C" EFI_STATUS EFIAPI StatusCodeListenerEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                     const EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHandle;
  (VOID) PeiServices;  // IA-32: the table is found through the IDT, as the module finds it
  const EFI_PEI_SERVICES **Services = PeiServicesFromIdt();
  VOID *Interface = nullptr;
  EFI_STATUS Status = (*Services)->LocatePpi(Services, &kRscHandlerPpiGuid, 0, nullptr, &Interface);
  if (!EFI_ERROR(Status)) {
    Status = static_cast<const EFI_PEI_RSC_HANDLER_PPI *>(Interface)->Register(ListenerStatusCodeCallback);
  }
  ListenerWrite(EFI_ERROR(Status) ? "[listener] could not register with the status-code router: "
                                  : "[listener] registered with the status-code router, callback at ");
  ListenerWriteHex(EFI_ERROR(Status) ? (UINT32)Status : (UINT32)(UINTN)&ListenerStatusCodeCallback);
  ListenerWrite("\n");
  return Status;
}

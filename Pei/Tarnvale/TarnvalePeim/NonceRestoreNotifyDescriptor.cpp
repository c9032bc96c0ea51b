// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's constant registration data: the End-of-PEI GUID and the notify list.
#include "Guid/EndOfPeiPhasePpi.h"
#include "TarnvalePeim.h"

extern "C" {

constinit const EFI_GUID gEfiPeiEndOfPeiPhasePpiGuid = EFI_PEI_END_OF_PEI_PHASE_PPI_GUID;

constinit const EFI_PEI_NOTIFY_DESCRIPTOR NonceRestoreNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &gEfiPeiEndOfPeiPhasePpiGuid,
    NonceRestoreEndOfPeiCallback,
};

}  // extern "C"

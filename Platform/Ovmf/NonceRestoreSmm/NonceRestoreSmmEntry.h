// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's entry point, as the SMM core calls it at the cold boot: takes the nonce (NonceSource.h) and
// hands it, with the source found, to NonceRestoreSetup over the one state kept in the driver's image, with
// the driver's root SMI handler. Returns the setup's status. Single-threaded.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMMENTRY_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMMENTRY_H_

#include "Ovmf/Uefi/UefiSystemTable.h"

extern "C" {
EFI_STATUS EFIAPI NonceRestoreSmmEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMMENTRY_H_

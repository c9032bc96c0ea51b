// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce-restore PEIM: on S3 resume it asks SMM, at End-of-PEI, to restore the nonce.
#ifndef PEI_TARNVALE_TARNVALEPEIM_TARNVALEPEIM_H_
#define PEI_TARNVALE_TARNVALEPEIM_TARNVALEPEIM_H_

#include "PiPeiServices.h"

// The chipset's APM control port; a byte written there raises a software SMI.
#define SW_SMI_COMMAND_PORT 0xB2u
// The command byte that tells the platform's SMM handler to restore the nonce.
#define SW_SMI_NONCE_RESTORE 0xFBu

extern "C" {
// One-entry notify list: End-of-PEI calls NonceRestoreEndOfPeiCallback.
extern const EFI_PEI_NOTIFY_DESCRIPTOR NonceRestoreNotifyDescriptor;

// Entry point. Both arguments are ignored; services come through the IDT. On S3 resume it
// returns NotifyPpi's status, otherwise EFI_SUCCESS.
EFI_STATUS EFIAPI TarnvaleInit(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);

// End-of-PEI notify function: raises software SMI 0xFB. Arguments are ignored; always succeeds.
EFI_STATUS EFIAPI NonceRestoreEndOfPeiCallback(EFI_PEI_SERVICES **PeiServices,
                                               EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                               VOID *Ppi);
}

#endif  // PEI_TARNVALE_TARNVALEPEIM_TARNVALEPEIM_H_

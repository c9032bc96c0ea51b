// SPDX-License-Identifier: BSD-2-Clause-Patent
// The OS side's view of the nonce page: found in the configuration table under the SMM driver's GUID
// and checked before the trigger or its waking code relies on it.
#ifndef PLATFORM_OVMF_S3TRIGGER_NONCEPAGELOOKUP_H_
#define PLATFORM_OVMF_S3TRIGGER_NONCEPAGELOOKUP_H_

#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "Ovmf/Uefi/UefiSystemTable.h"

typedef enum : UINT32 {
  NoncePageFound,
  NoncePageAbsent,     // no table under the GUID: the firmware has no nonce-restore SMM driver
  NoncePageMisplaced,  // not page-aligned, or not below 1 MiB where the real-mode waking code reaches
  NoncePageMalformed,  // the record's signature or length is not the page format's
} NONCE_PAGE_LOOKUP;

extern "C" {
// Sets *Page when the result is NoncePageFound.
NONCE_PAGE_LOOKUP FindNoncePage(const EFI_SYSTEM_TABLE *SystemTable, volatile NONCE_PAGE **Page);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_NONCEPAGELOOKUP_H_

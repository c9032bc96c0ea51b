// SPDX-License-Identifier: BSD-2-Clause-Patent
// Looks up the UEFI configuration table: the tables the firmware and its drivers publish by GUID.
#ifndef PLATFORM_OVMF_S3TRIGGER_CONFIGURATIONTABLE_H_
#define PLATFORM_OVMF_S3TRIGGER_CONFIGURATIONTABLE_H_

#include "Ovmf/Uefi/UefiSystemTable.h"

extern "C" {
// The table published under Guid, or null.
VOID *FindConfigurationTable(const EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_CONFIGURATIONTABLE_H_

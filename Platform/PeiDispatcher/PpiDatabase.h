// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PPIs installed so far, by GUID: what dependency expressions are evaluated against.
#ifndef PLATFORM_PEIDISPATCHER_PPIDATABASE_H_
#define PLATFORM_PEIDISPATCHER_PPIDATABASE_H_

#include "PiBaseTypes.h"

#define PPI_DATABASE_CAPACITY 16u

typedef struct {
  EFI_GUID Installed[PPI_DATABASE_CAPACITY];
  UINT32 Count;
} PPI_DATABASE;

// FALSE when the database is full; installing a GUID twice keeps one entry.
BOOLEAN InstallPpiGuid(PPI_DATABASE *Database, const EFI_GUID *Guid);
BOOLEAN PpiInstalled(const PPI_DATABASE *Database, const EFI_GUID *Guid);

#endif  // PLATFORM_PEIDISPATCHER_PPIDATABASE_H_

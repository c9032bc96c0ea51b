// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PpiDatabase.h"

#include "FlashBytes.h"

// Keeps the installed PPIs as a list of distinct GUIDs, searched from the start.
BOOLEAN PpiInstalled(const PPI_DATABASE *Database, const EFI_GUID *Guid) {
  for (UINT32 Index = 0; Index < Database->Count; ++Index) {
    if (GuidEquals(Database->Installed[Index], *Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN InstallPpiGuid(PPI_DATABASE *Database, const EFI_GUID *Guid) {
  // Looked up before the capacity test, so a GUID already present succeeds even when the database
  // is full.
  if (PpiInstalled(Database, Guid)) {
    return TRUE;
  }
  if (Database->Count == PPI_DATABASE_CAPACITY) {
    return FALSE;
  }
  Database->Installed[Database->Count++] = *Guid;
  return TRUE;
}

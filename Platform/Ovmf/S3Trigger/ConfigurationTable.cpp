// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ConfigurationTable.h"

namespace {

// Scans the system table's entries in order and returns the pointer stored beside the first GUID
// whose bytes all match.
BOOLEAN GuidsEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

extern "C" VOID *FindConfigurationTable(const EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid) {
  // Duplicates resolve to the lowest index; with zero entries the array is not read.
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    if (GuidsEqual(&SystemTable->ConfigurationTable[Index].VendorGuid, Guid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

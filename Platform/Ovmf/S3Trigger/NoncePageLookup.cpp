// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "NoncePageLookup.h"

#include "ConfigurationTable.h"

namespace {

// Checks the published address in stages, presence, placement, then contents, so the record is
// read only after its address has passed.
constexpr EFI_GUID kNoncePageGuid = NONCE_RESTORE_SMM_GUID;

}  // namespace

extern "C" NONCE_PAGE_LOOKUP FindNoncePage(const EFI_SYSTEM_TABLE *SystemTable, volatile NONCE_PAGE **Page) {
  const UINTN Address = (UINTN)FindConfigurationTable(SystemTable, &kNoncePageGuid);
  if (Address == 0) {
    return NoncePageAbsent;
  }
  // Subtracting from the limit avoids overflow in Address + NONCE_PAGE_BYTES; below 1 MiB, 0xFF000
  // is the last page accepted.
  if (Address % NONCE_PAGE_BYTES != 0 || Address > NONCE_PAGE_ADDRESS_LIMIT - NONCE_PAGE_BYTES) {
    return NoncePageMisplaced;
  }
  volatile NONCE_PAGE *Found = reinterpret_cast<volatile NONCE_PAGE *>(Address);  // NOLINT(performance-no-int-to-ptr)
  if (Found->Signature != NONCE_PAGE_SIGNATURE || Found->Length != sizeof(NONCE_PAGE)) {
    return NoncePageMalformed;
  }
  *Page = Found;
  return NoncePageFound;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BootParamsEfi.h"

#include <string.h>

#include "LittleEndian.h"

namespace tarnvale::os_side {

// Checks the length, then the loader signature, and then joins the two halves of the address,
// refusing zero. The length check covers the farthest field read, so it has to come first.
bool ReadBootParamsEfi(const uint8_t *BootParams, size_t Length, uint64_t *SystemTable, TextLine *Reason) {
  if (Length < kBootParamsEfiEnd) {
    Reason->Add("boot_params is %zu bytes, too short for efi_info", Length);
    return false;
  }
  const uint8_t *Signature = BootParams + kEfiLoaderSignatureOffset;
  // Compares exactly four bytes, since the signature in the buffer has no terminator.
  if (memcmp(Signature, "EL32", 4) != 0 && memcmp(Signature, "EL64", 4) != 0) {
    Reason->Add("boot_params loader signature 0x%08X is neither EL32 nor EL64", ReadLe32(Signature));
    return false;
  }
  *SystemTable = static_cast<uint64_t>(ReadLe32(BootParams + kEfiSystemTableOffset)) |
                 static_cast<uint64_t>(ReadLe32(BootParams + kEfiSystemTableHighOffset)) << 32;
  // The halves lie apart, at 0x1C4 and 0x1D8; a high half of 1 and a low half of 0x7F000000 give
  // 0x17F000000.
  if (*SystemTable == 0) {
    Reason->Add("boot_params holds no EFI system table address");
    return false;
  }
  return true;
}

}  // namespace tarnvale::os_side

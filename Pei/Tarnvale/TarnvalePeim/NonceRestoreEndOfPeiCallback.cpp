// SPDX-License-Identifier: BSD-2-Clause-Patent
// End-of-PEI on S3 resume: raise the software SMI that restores the nonce.
#include "DebugOutput.h"
#include "PlatformAccess.h"
#include "TarnvalePeim.h"

namespace {

constexpr CHAR8 kGeneratingSmiFormat[] = "[TN] (PEI) Generating SW SMI for Nonce restoration\n";

}  // namespace

extern "C" EFI_STATUS EFIAPI NonceRestoreEndOfPeiCallback(EFI_PEI_SERVICES **PeiServices,
                                                          EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                                          VOID *Ppi) {
  (VOID) PeiServices;
  (VOID) NotifyDescriptor;
  (VOID) Ppi;

  // Error level, so every mode that shows errors shows it.
  if (DebugLevelEnabled(DEBUG_LEVEL_ERROR)) {
    DebugMessage(DEBUG_LEVEL_ERROR, kGeneratingSmiFormat);
  }
  // Nothing comes back from SMM; the write itself raises the SMI.
  IoWrite8(SW_SMI_COMMAND_PORT, SW_SMI_NONCE_RESTORE);
  return EFI_SUCCESS;
}

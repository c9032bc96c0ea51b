// SPDX-License-Identifier: BSD-2-Clause-Patent
// Module entry: announce, read the boot mode, and register for End-of-PEI on S3 resume only.
#include "DebugOutput.h"
#include "PeiServicesTablePointer.h"
#include "TarnvalePeim.h"

namespace {

constexpr CHAR8 kEntryPointName[] = "TarnvaleInit";
constexpr CHAR8 kRegisterFormat[] = "%a: Register EndOfPei Notify for Nonce restoration\n";

}  // namespace

extern "C" EFI_STATUS EFIAPI TarnvaleInit(EFI_PEI_FILE_HANDLE FileHandle,
                                          const EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHandle;
  (VOID) PeiServices;

  if (DebugLevelEnabled(DEBUG_LEVEL_INFO)) {
    DebugMessage(DEBUG_LEVEL_INFO, kRegisterFormat, kEntryPointName);
  }

  // Anything but S3 resume, so a GetBootMode that fills nothing in registers nothing.
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  const EFI_PEI_SERVICES **Services = PeiServicesFromIdt();
  (VOID)(*Services)->GetBootMode(Services, &BootMode);
  if (BootMode != BOOT_ON_S3_RESUME) {
    return EFI_SUCCESS;
  }

  Services = PeiServicesFromIdt();
  return (*Services)->NotifyPpi(Services, &NonceRestoreNotifyDescriptor);
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulator's console: each byte to the driver's own isa-debugcon port.
#include "Ovmf/OvmfEvidence.h"
#include "PlatformAccess.h"
#include "SmmConsole.h"

extern "C" VOID SmmWrite(const CHAR8 *Text) {
  while (*Text != '\0') {
    IoWrite8(OVMF_SMM_DEBUG_PORT, (UINT8)*Text++);
  }
}

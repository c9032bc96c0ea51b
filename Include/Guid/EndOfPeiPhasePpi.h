// SPDX-License-Identifier: BSD-2-Clause-Patent
// The End-of-PEI signal's PPI GUID.
#ifndef INCLUDE_GUID_END_OF_PEI_PHASE_PPI_H_
#define INCLUDE_GUID_END_OF_PEI_PHASE_PPI_H_

#include "../PiBaseTypes.h"

#define EFI_PEI_END_OF_PEI_PHASE_PPI_GUID \
  { 0x605EA650, 0xC65C, 0x42E1, { 0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6 } }

extern "C" {
// Held in the module's constant data (Pei/Tarnvale/TarnvalePeim).
extern const EFI_GUID gEfiPeiEndOfPeiPhasePpiGuid;
}

#endif  // INCLUDE_GUID_END_OF_PEI_PHASE_PPI_H_

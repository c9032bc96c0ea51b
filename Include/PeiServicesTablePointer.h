// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the PEI services table the way PI prescribes for IA-32: through the word below the IDT.
#ifndef INCLUDE_PEI_SERVICES_TABLE_POINTER_H_
#define INCLUDE_PEI_SERVICES_TABLE_POINTER_H_

#include "PiPeiServices.h"

extern "C" {
// Returns the address of the services table pointer, read afresh from the UINTN just below the IDT
// base. Precondition: the PEI Foundation has set up the IDT. Callers must not keep the result.
const EFI_PEI_SERVICES **PeiServicesFromIdt(VOID);
}

#endif  // INCLUDE_PEI_SERVICES_TABLE_POINTER_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The services table pointer lives in the UINTN just below the IDT base, as PI sets it up on IA-32.
#include "PeiServicesTablePointer.h"
#include "PlatformAccess.h"

// Kept out of line: three callers share one copy of the lookup.
extern "C" __attribute__((noinline)) const EFI_PEI_SERVICES **PeiServicesFromIdt(VOID) {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  // SIDT gives the base as a number, and PI stores the pointer's address as one.
  const UINTN *Slot = reinterpret_cast<const UINTN *>(Idtr.Base - sizeof(UINTN));  // NOLINT(performance-no-int-to-ptr)
  return reinterpret_cast<const EFI_PEI_SERVICES **>(*Slot);  // NOLINT(performance-no-int-to-ptr)
}

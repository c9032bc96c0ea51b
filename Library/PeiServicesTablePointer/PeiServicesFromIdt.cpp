// The services table pointer lives in the UINTN just below the IDT base, as PI sets it up on IA-32.
#include "PeiServicesTablePointer.h"
#include "PlatformAccess.h"

extern "C" const EFI_PEI_SERVICES **PeiServicesFromIdt(VOID) {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  const UINTN *Slot = reinterpret_cast<const UINTN *>(Idtr.Base - sizeof(UINTN));
  return reinterpret_cast<const EFI_PEI_SERVICES **>(*Slot);
}

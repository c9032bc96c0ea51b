// The stand-in for the PEI Foundation on the emulated machine: services table in PI order, the IDT
// that leads to it, the notify list and the End-of-PEI install. One boot at a time.
#ifndef PLATFORM_Q35_PEIFOUNDATION_H_
#define PLATFORM_Q35_PEIFOUNDATION_H_

#include "PeimImage.h"
#include "PiPeiServices.h"

typedef struct {
  EFI_BOOT_MODE BootMode;
  EFI_STATUS NotifyPpiStatus;  // an error is answered without registering
  const PEIM_IMAGE *Peim;      // the only memory the listener trusts for string arguments
} PEI_FOUNDATION_CONFIG;

typedef struct {
  UINT32 Registrations;
  UINT32 NotifyPpiCalls;
  UINT32 EndOfPeiNotifies;
  UINT32 StatusCodes;
  UINT32 StatusCodeFaults;
  UINT32 UnexpectedServices;
  EFI_STATUS EntryStatus;
  UINT32 EntryStackUsed;
  UINT32 CallbackStackUsed;  // the deepest of the End-of-PEI notifies
} PEI_FOUNDATION_RESULT;

// Builds the services table and an IDT whose word below the base holds the table pointer's address.
VOID PeiFoundationStart(const PEI_FOUNDATION_CONFIG *Config);
// Dispatches the PEIM, then installs End-of-PEI; fills *Result.
VOID PeiFoundationRun(const PEIM_IMAGE *Peim, PEI_FOUNDATION_RESULT *Result);

#endif  // PLATFORM_Q35_PEIFOUNDATION_H_

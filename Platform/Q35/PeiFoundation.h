// SPDX-License-Identifier: BSD-2-Clause-Patent
// The stand-in for the PEI Foundation on the emulated machine: services table in PI order, the IDT
// that leads to it, the PPI database, the notify list, dispatch of one PEIM and the End-of-PEI install.
// One boot at a time.
#ifndef PLATFORM_Q35_PEIFOUNDATION_H_
#define PLATFORM_Q35_PEIFOUNDATION_H_

#include "PeiDispatcher/PeimImage.h"
#include "PeiDispatcher/PpiDatabase.h"
#include "PiPeiServices.h"

typedef struct {
  EFI_BOOT_MODE BootMode;
  EFI_STATUS NotifyPpiStatus;  // an error is answered without registering
} PEI_FOUNDATION_CONFIG;

typedef struct {
  UINT32 PeimsDispatched;
  UINT32 Registrations;
  UINT32 NotifyPpiCalls;
  UINT32 EndOfPeiNotifies;
  UINT32 StatusCodes;
  UINT32 StatusCodeFaults;
  UINT32 UnexpectedServices;
  EFI_STATUS EntryStatus;  // of the last PEIM dispatched
  UINT32 EntryStackUsed;
  UINT32 CallbackStackUsed;  // the deepest of the End-of-PEI notifies
} PEI_FOUNDATION_RESULT;

// Builds the services table and an IDT whose word below the base holds the table pointer's address,
// sets the boot mode and then installs the master boot mode PPI. Result gathers what follows.
VOID PeiFoundationStart(const PEI_FOUNDATION_CONFIG *Config, PEI_FOUNDATION_RESULT *Result);
// The PPIs installed so far: what dependency expressions see.
PPI_DATABASE *PeiFoundationPpis(VOID);
// Calls the PEIM's entry point in place on the painted module stack. Its image is then memory the
// listener follows string arguments into.
VOID PeiFoundationDispatch(const PEIM_IMAGE *Peim);
// Installs the End-of-PEI PPI: calls each registered notify whose GUID matches.
VOID PeiFoundationInstallEndOfPei(VOID);

#endif  // PLATFORM_Q35_PEIFOUNDATION_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce-restore SMM driver: the platform's half of the S3 contract. At the cold boot (its entry point, in
// SMM) it takes a nonce, keeps it in SMRAM, publishes a page outside SMRAM for the OS side and registers a
// root SMI handler; on an SMI that finds 0xFB in the APM control port while a wake is in progress and the
// firmware still owns the PM block, it spends the wake and writes the nonce kept in SMRAM back into that page:
// at most one restore per wake. It trusts no decode the OS controls: the bridge is read again at every 0xFB.
// What it relies on: SMIs reach every CPU, and the SMM core runs root handlers on one CPU at a time while the
// others wait, so the handler is never re-entered; two writes of 0xFB close together may merge into one SMI.
// It takes no pointer, length or address from outside SMRAM: the page's address is fixed at boot, kept here,
// and checked against the SMRAM map before every write.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_

#include "NoncePage.h"
#include "SmramMap.h"

// Everything the handler trusts; it lives in the driver's image, in SMRAM.
typedef struct {
  UINT16 PmBase;                      // ACPI power-management I/O base, read at boot
  SMRAM_MAP Smram;                    // where SMRAM lies, copied at boot
  EFI_SMM_SYSTEM_TABLE2 *Smst;        // checked to lie in SMRAM at boot; where the CPU numbers are read
  UINTN PageAddress;                  // the nonce page, fixed at boot; 0 while the driver is not set up
  UINT32 RestoreCount;                // restores since the cold boot, at most NONCE_RESTORE_COUNT_LIMIT
  UINT32 NonceSource;                 // a NONCE_SOURCE, as TakeNonce reported it
  UINT8 Nonce[NONCE_SIZE];
} NONCE_RESTORE_STATE;

// Where the PM base lies in the state: the image check names the ports computed from it.
#define NONCE_RESTORE_STATE_PM_BASE 0
static_assert(__builtin_offsetof(NONCE_RESTORE_STATE, PmBase) == NONCE_RESTORE_STATE_PM_BASE, "state layout");

extern "C" {
// The cold boot's work, in order: the SMM system table (through the SMM base protocol); the SMRAM map
// (through the SMM access protocol), which must hold State and the system table; the ICH9 LPC bridge and its
// PM base; one page of reserved memory below 1 MiB that lies outside SMRAM, filled with the record and
// published as a configuration table under NONCE_RESTORE_SMM_GUID; then Handler, registered as a root SMI
// handler. Each refusal says why in one line and undoes what was done (a page refused before it is
// written is left untouched); State is then left not set up, without the nonce.
EFI_STATUS NonceRestoreSetup(NONCE_RESTORE_STATE *State, EFI_BOOT_SERVICES *BootServices,
                             EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const UINT8 *Nonce, NONCE_SOURCE Source);

// One SMI: when the APM control port holds 0xFB, checks that the LPC bridge still decodes the PM block where
// it did at setup and that the firmware owns it (SCI_EN clear), else drops the command touching no PM
// register; then consumes it and, if a wake is in progress (a PM1_STS reading the register can hold, with
// WAK_STS set), spends the wake (clears WAK_STS) and, if the page still lies outside SMRAM, writes the record
// back into it. Returns EFI_WARN_INTERRUPT_SOURCE_PENDING when the SMI was not ours,
// EFI_WARN_INTERRUPT_SOURCE_QUIESCED when it was (the firmware's own handlers still run either way).
EFI_STATUS NonceRestoreOnSmi(NONCE_RESTORE_STATE *State);

// Writes all 32 bytes of the record (signature, length, State's restore count, nonce source and nonce) at
// the start of the page, and nothing else.
VOID WriteNoncePage(const NONCE_RESTORE_STATE *State);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_

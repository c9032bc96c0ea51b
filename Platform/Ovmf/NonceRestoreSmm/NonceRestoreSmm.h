// The nonce-restore SMM driver: the platform's half of the S3 contract. At the cold boot (its entry
// point, in SMM) it takes a nonce, keeps it in SMRAM, publishes a page outside SMRAM for the OS side and
// registers a root SMI handler; on the SMI of command 0xFB during a wake it writes the nonce kept in SMRAM
// back into that page, once for each write of 0xFB. It takes no pointer, length or address from outside SMRAM: the
// page's address is fixed at boot, kept here, and checked against the SMRAM map before every write.
// Single processor; SMM runs one SMI at a time.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_

#include "NoncePage.h"
#include "NonceSource.h"
#include "SmramMap.h"

// Everything the handler trusts; it lives in the driver's image, in SMRAM.
typedef struct {
  SMRAM_MAP Smram;       // where SMRAM lies, copied at boot
  UINTN PageAddress;     // the nonce page, fixed at boot; 0 while the driver is not set up
  UINT32 RestoreCount;   // restores since the cold boot
  UINT16 PmBase;         // ACPI power-management I/O base, read at boot
  UINT8 Nonce[NONCE_SIZE];
} NONCE_RESTORE_STATE;

extern "C" {
// The cold boot's work, in order: the SMM system table (through the SMM base protocol), the SMRAM map
// (through the SMM access protocol), which must hold State itself; the PM base; one page of ACPI NVS below
// 1 MiB that lies outside SMRAM, filled with the nonce and published as a configuration table under
// NONCE_RESTORE_SMM_GUID; then Handler, registered as a root SMI handler. Each refusal says why in one line
// and undoes what was done; State is then left not set up, without the nonce.
EFI_STATUS NonceRestoreSetup(NONCE_RESTORE_STATE *State, EFI_BOOT_SERVICES *BootServices,
                             EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const UINT8 *Nonce, NONCE_SOURCE Source);

// One SMI: when the APM control port holds 0xFB, consumes it and, if a wake is in progress and the page
// still lies outside SMRAM, writes the nonce back into it. Returns EFI_WARN_INTERRUPT_SOURCE_PENDING when the SMI was not ours,
// EFI_WARN_INTERRUPT_SOURCE_QUIESCED when it was (the firmware's own handlers still run either way).
EFI_STATUS NonceRestoreOnSmi(NONCE_RESTORE_STATE *State);

// Writes the record (State's nonce and restore count) at the start of the page.
VOID WriteNoncePage(const NONCE_RESTORE_STATE *State);
}

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORESMM_H_

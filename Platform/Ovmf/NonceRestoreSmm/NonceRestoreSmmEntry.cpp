// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entry point and root SMI handler: thin wrappers over the nonce source, the setup and the handler, around
// the one state the driver keeps in SMRAM.
#include "NonceRestoreSmmEntry.h"

#include "NonceRestoreSmm.h"
#include "NonceSource.h"

namespace {

// In the driver's image, which the SMM core has copied into SMRAM.
NONCE_RESTORE_STATE State;

// A root handler: called on every SMI. It reads none of its arguments: the communication buffer, if any,
// lies outside SMRAM.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the parameters are the SMM core's, in PI order
EFI_STATUS EFIAPI NonceRestoreSmiHandler(EFI_HANDLE DispatchHandle, const VOID *Context, VOID *CommBuffer,
                                         UINTN *CommBufferSize) {
  (VOID) DispatchHandle;
  (VOID) Context;
  (VOID) CommBuffer;
  (VOID) CommBufferSize;
  return NonceRestoreOnSmi(&State);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI NonceRestoreSmmEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  UINT8 Nonce[NONCE_SIZE];
  const NONCE_SOURCE Source = TakeNonce(Nonce);
  const EFI_STATUS Status = NonceRestoreSetup(&State, SystemTable->BootServices, NonceRestoreSmiHandler, Nonce, Source);
  // The only other copy is on the stack, which lies in SMRAM too; clear it anyway.
  volatile UINT8 *Copy = Nonce;
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    Copy[Index] = 0;
  }
  return Status;
}

// Runs on every SMI of the machine, so the common path (not 0xFB) is one port read.
#include "ApmCommand.h"
#include "NonceFingerprint.h"
#include "NonceRestoreSmm.h"
#include "SmmConsole.h"
#include "TarnvalePeim.h"

extern "C" VOID WriteNoncePage(const NONCE_RESTORE_STATE *State) {
  volatile NONCE_PAGE *Page = reinterpret_cast<volatile NONCE_PAGE *>(State->PageAddress);  // NOLINT(performance-no-int-to-ptr)
  Page->Signature = NONCE_PAGE_SIGNATURE;
  Page->Length = sizeof(NONCE_PAGE);
  Page->RestoreCount = State->RestoreCount;
  Page->Reserved = 0;
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    Page->Nonce[Index] = State->Nonce[Index];
  }
}

extern "C" EFI_STATUS NonceRestoreOnSmi(NONCE_RESTORE_STATE *State) {
  if (ReadApmCommand() != SW_SMI_NONCE_RESTORE) {
    return EFI_WARN_INTERRUPT_SOURCE_PENDING;
  }
  ConsumeApmCommand(State->PmBase);
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  // The nonce comes back on the resume path only: an 0xFB on the cold boot, or after the OS has resumed,
  // asks for nothing this driver gives.
  if (!WakeInProgress(State->PmBase)) {
    SmmWrite("[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)\n");
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  if (State->PageAddress == 0 || !SmramMapExcludes(&State->Smram, State->PageAddress, NONCE_PAGE_BYTES)) {
    TextAppend(&Text, "[nonce-smm] 0xFB refused: the nonce page at ");
    TextAppendHex(&Text, State->PageAddress);
    TextAppend(&Text, " does not lie wholly outside SMRAM\n");
    SmmWrite(Line);
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  ++State->RestoreCount;
  WriteNoncePage(State);
  TextAppend(&Text, "[nonce-smm] 0xFB: nonce restored, restore ");
  TextAppendDecimal(&Text, State->RestoreCount);
  TextAppend(&Text, ", fingerprint ");
  TextAppendHex(&Text, NonceFingerprint(State->Nonce));
  TextAppend(&Text, "\n");
  SmmWrite(Line);
  return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
}

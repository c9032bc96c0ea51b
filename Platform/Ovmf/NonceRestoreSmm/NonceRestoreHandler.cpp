// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs on every SMI of the machine, so the common path (not 0xFB) is one port read.
#include "ApmCommand.h"
#include "FingerprintText.h"
#include "NonceRestoreSmm.h"
#include "SmmConsole.h"
#include "TarnvalePeim.h"
#include "WakeStatus.h"

namespace {

VOID ReportRestore(const NONCE_RESTORE_STATE *State) {
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  TextAppend(&Text, "[nonce-smm] 0xFB: nonce restored, restore ");
  TextAppendDecimal(&Text, State->RestoreCount);
  TextAppend(&Text, ", fingerprint ");
  TextAppendFingerprint(&Text, State->Nonce);
  TextAppend(&Text, "; CPU ");
  TextAppendDecimal(&Text, (UINT32)State->Smst->CurrentlyExecutingCpu);
  TextAppend(&Text, " of ");
  TextAppendDecimal(&Text, (UINT32)State->Smst->NumberOfCpus);
  TextAppend(&Text, "\n");
  SmmWrite(Line);
}

VOID ReportPageRefused(const NONCE_RESTORE_STATE *State) {
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  TextAppend(&Text, "[nonce-smm] 0xFB refused: the nonce page at ");
  TextAppendHex(&Text, State->PageAddress);
  TextAppend(&Text, " does not lie wholly outside SMRAM\n");
  SmmWrite(Line);
}

}  // namespace

extern "C" VOID WriteNoncePage(const NONCE_RESTORE_STATE *State) {
  volatile NONCE_PAGE *Page = reinterpret_cast<volatile NONCE_PAGE *>(State->PageAddress);  // NOLINT(performance-no-int-to-ptr)
  Page->Signature = NONCE_PAGE_SIGNATURE;
  Page->Length = sizeof(NONCE_PAGE);
  Page->RestoreCount = State->RestoreCount;
  Page->NonceSource = State->NonceSource;
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    Page->Nonce[Index] = State->Nonce[Index];
  }
}

extern "C" EFI_STATUS NonceRestoreOnSmi(NONCE_RESTORE_STATE *State) {
  if (ReadApmCommand() != SW_SMI_NONCE_RESTORE) {
    return EFI_WARN_INTERRUPT_SOURCE_PENDING;
  }
  ConsumeApmCommand(State->PmBase);
  // The nonce comes back during a wake only, once: an 0xFB on the cold boot, after the OS has resumed, or
  // after this wake's restore asks for nothing this driver gives.
  if (!WakeInProgress(State->PmBase)) {
    SmmWrite("[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)\n");
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  SpendWake(State->PmBase);
  // PageAddress is set only together with Smst, at the end of a setup that succeeded.
  if (State->PageAddress == 0 || !SmramMapExcludes(&State->Smram, State->PageAddress, NONCE_PAGE_BYTES)) {
    ReportPageRefused(State);
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  if (State->RestoreCount < NONCE_RESTORE_COUNT_LIMIT) {
    ++State->RestoreCount;
  }
  WriteNoncePage(State);
  ReportRestore(State);
  return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
}

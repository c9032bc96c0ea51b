// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs on every SMI of the machine, so the common path (not 0xFB) is one port read.
#include "ApmCommand.h"
#include "FingerprintText.h"
#include "LpcBridge.h"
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

// Why the PM block cannot be trusted now, or null when the bridge decodes it as at setup.
const CHAR8 *DecodeFault(LPC_BRIDGE_FINDING Finding) {
  switch (Finding) {
    case LpcBridgeFound:
      return nullptr;
    case LpcBridgeNotIch9:
      return "the device at PCI 00:1f.0 is no longer the ICH9 LPC bridge";
    case LpcBridgeNoPmBase:
      return "PMBASE is no longer an I/O base";
    case LpcBridgeAcpiOff:
      return "ACPI_EN is clear, so the PM block is not decoded";
    case LpcBridgeMoved:
      break;
  }
  return "PMBASE no longer decodes the PM block where it was at setup";
}

VOID ReportRefusal(const CHAR8 *Reason, const CHAR8 *Detail = nullptr, UINTN Value = 0) {
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  TextAppend(&Text, "[nonce-smm] 0xFB refused: ");
  TextAppend(&Text, Reason);
  if (Detail != nullptr) {
    TextAppendHex(&Text, Value);
    TextAppend(&Text, Detail);
  }
  TextAppend(&Text, "\n");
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
  // The OS can switch the PM block's decode off or move it at any time. Then the old PM ports read what
  // nothing decodes (all ones: WAK_STS "set") and a write there lands in whatever the OS put there: no PM
  // register is read or written before the bridge says the block is where it was at setup.
  const CHAR8 *Fault = DecodeFault(CheckPmDecode(State->PmBase));
  if (Fault != nullptr) {
    DropApmCommand();
    ReportRefusal(Fault);
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  // Once the OS has taken the fixed hardware back (ACPI mode), PM1_STS and SMI_EN are its own: nothing is
  // restored and neither is written. A wake's restore comes before that, at the end of PEI.
  if (OsOwnsFixedHardware(State->PmBase)) {
    DropApmCommand();
    ReportRefusal("the OS owns the fixed hardware (SCI_EN set)");
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  ConsumeApmCommand(State->PmBase);
  // The nonce comes back during a wake only, once: an 0xFB on the cold boot, or after this wake's restore,
  // asks for nothing this driver gives.
  UINT16 Status = 0;
  switch (ReadWakeStatus(State->PmBase, &Status)) {
    case WakeStatusImplausible:
      ReportRefusal("PM1_STS reads ", ", which no PM1_STS holds", Status);
      return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
    case NoWake:
      ReportRefusal("no wake in progress (WAK_STS clear)");
      return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
    case WakeInProgress:
      break;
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

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The stand-in PEI platform's boot: decide the boot mode, make or lose the nonce, arm the SMM
// handler, dispatch the PEIM, install End-of-PEI, judge the outcome, and suspend or end the machine.
#include "Chipset.h"
#include "Console.h"
#include "FlashMap.h"
#include "QemuFwCfg/FwCfg.h"
#include "PeiFoundation.h"
#include "Q35Layout.h"
#include "SmmHandler.h"
#include "VolumeDispatch.h"

namespace {

// Runs one boot of the emulated platform from its inputs to an exit code. StandInMain picks the
// boot mode, prepares the nonce and the SMM mailbox, lets the foundation and the volume dispatcher
// run the module, then compares the recorded counts with what that mode calls for. The mailbox and
// the kept state sit at fixed addresses in RAM, so a cold boot can leave its nonce and its outcome
// for the resume after it. The mailbox must be reset before dispatch and judged after End-of-PEI.
constexpr UINT32 kKeptMagic = 0x5456534Bu;  // "KSVT": a cold boot of an S3 cycle ran

// What a cold boot leaves for the resume that follows it; RAM is kept across S3.
struct KeptState {
  // Tells a record left by a cold boot from whatever else the RAM holds; ColdBootPassed counts for
  // nothing unless this equals kKeptMagic.
  UINT32 Magic;
  UINT32 ColdBootPassed;
};

// Volatile because the SMM handler changes these fields behind the compiler's back.
volatile Q35_SMM_MAILBOX_BLOCK *Mailbox() {
  return reinterpret_cast<volatile Q35_SMM_MAILBOX_BLOCK *>(Q35_SMM_MAILBOX);
}

volatile KeptState *Kept() { return reinterpret_cast<volatile KeptState *>(Q35_KEPT_STATE); }

// Seeds a 32-bit xorshift generator from the time-stamp counter and writes each byte to both
// copies, so live and saved start out equal.
VOID MakeNonce() {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  UINT32 State = Low ^ (High * 0x9E3779B9u) ^ 0xA5C3E1F7u;
  for (UINTN Index = 0; Index < sizeof(Mailbox()->SavedNonce); ++Index) {
    // One step per byte, of which the low 8 bits are used: a State of 1 becomes 0x2001, stays so
    // after the right shift, ends as 0x42021 and yields 0x21.
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    Mailbox()->SavedNonce[Index] = (UINT8)State;
    Mailbox()->LiveNonce[Index] = (UINT8)State;
  }
}

VOID PrintNonce(const CHAR8 *What, const volatile UINT8 *Nonce) {
  ConsoleWrite(What);
  for (UINTN Index = 0; Index < 16; ++Index) {
    const UINT8 Byte = Nonce[Index];
    const CHAR8 Hex[3] = {"0123456789abcdef"[Byte >> 4], "0123456789abcdef"[Byte & 0xF], 0};
    ConsoleWrite(Hex);
  }
  ConsoleWrite("\n");
}

BOOLEAN NonceRestored() {
  for (UINTN Index = 0; Index < 16; ++Index) {
    if (Mailbox()->LiveNonce[Index] != Mailbox()->SavedNonce[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// Copies the handler to the SMM entry and clears what it reports, so that counts left in RAM by an
// earlier boot cannot pass for this one's.
VOID InstallSmmHandler() {
  volatile UINT8 *Entry = reinterpret_cast<volatile UINT8 *>(Q35_SMM_ENTRY);
  for (const UINT8 *Byte = SmmHandlerStart; Byte < SmmHandlerEnd; ++Byte) {
    *Entry++ = *Byte;
  }
  Mailbox()->SmiCount = 0;
  Mailbox()->LastCommand = 0;
  Mailbox()->Restored = 0;
  Mailbox()->Ignored = 0;
}

VOID PrintField(const CHAR8 *Name, UINT32 Value) {
  ConsoleWrite(Name);
  ConsoleDecimal(Value);
}

// Three outcomes are accepted: a boot that is no resume must leave no trace, a resume whose
// NotifyPpi fails must hand that same error back, and a normal resume must show exactly one
// registration, one notify and one SMI. Keep the branches in step with ExpectedOutcome, which
// describes them in the same order.
BOOLEAN Judge(EFI_BOOT_MODE Mode, EFI_STATUS NotifyStatus, const PEI_FOUNDATION_RESULT &R, BOOLEAN Restored) {
  const UINT32 Smis = Mailbox()->SmiCount;
  const BOOLEAN Clean = R.PeimsDispatched == 1 && R.StatusCodeFaults == 0 && R.UnexpectedServices == 0;
  if (Mode != BOOT_ON_S3_RESUME) {
    return Clean && R.EntryStatus == EFI_SUCCESS && R.NotifyPpiCalls == 0 && R.Registrations == 0 && Smis == 0;
  }
  if (NotifyStatus != EFI_SUCCESS) {
    return Clean && R.EntryStatus == NotifyStatus && R.Registrations == 0 && Smis == 0;
  }
  return Clean && R.EntryStatus == EFI_SUCCESS && R.Registrations == 1 && R.EndOfPeiNotifies == 1 &&
         Smis == 1 && Mailbox()->LastCommand == 0xFB && Mailbox()->Restored == 1 && Restored;
}

// What Judge expects of this boot, said beside the verdict: an outcome such as a nonce left unrestored is
// then read as what was asked for, not as a contradiction.
const CHAR8 *ExpectedOutcome(EFI_BOOT_MODE Mode, EFI_STATUS NotifyStatus) {
  if (Mode != BOOT_ON_S3_RESUME) {
    return "on a boot that is not an S3 resume: the module only announces itself, nothing is registered, "
           "no software SMI\n";
  }
  if (NotifyStatus != EFI_SUCCESS) {
    return "when NotifyPpi answers an error: TarnvaleInit returns that error, nothing is registered, no "
           "software SMI, so the nonce is not restored\n";
  }
  return "on an S3 resume: one registration, one End-of-PEI notify, one software SMI 0xFB, the nonce restored\n";
}

VOID PrintVerdict(BOOLEAN Passed, EFI_BOOT_MODE Mode, EFI_STATUS NotifyStatus) {
  ConsoleWrite(Passed ? "[pei] verdict: PASS, as expected " : "[pei] verdict: FAIL, not as expected ");
  ConsoleWrite(ExpectedOutcome(Mode, NotifyStatus));
}

VOID PrintSummary(EFI_BOOT_MODE Mode, const PEI_FOUNDATION_RESULT &R, BOOLEAN Restored) {
  ConsoleWrite("[pei] summary: boot mode ");
  ConsoleHex(Mode, 2);
  ConsoleWrite(", TarnvaleInit returned ");
  ConsoleHex(R.EntryStatus, 8);
  PrintField(", registrations ", R.Registrations);
  PrintField(", End-of-PEI notifies ", R.EndOfPeiNotifies);
  PrintField(", SMIs seen ", Mailbox()->SmiCount);
  // InstallSmmHandler zeroes LastCommand, so it means something only once an SMI has been counted.
  if (Mailbox()->SmiCount != 0) {
    ConsoleWrite(" (last ");
    ConsoleHex(Mailbox()->LastCommand, 2);
    ConsoleWrite(")");
  }
  ConsoleWrite(", nonce ");
  ConsoleWrite(Restored ? "live = saved" : "live != saved");
  PrintField(", status codes ", R.StatusCodes);
  PrintField(" (failed checks ", R.StatusCodeFaults);
  PrintField("), unexpected services ", R.UnexpectedServices);
  PrintField(", PEIMs dispatched ", R.PeimsDispatched);
  // The span image-report's stack figures count, so the two can be compared.
  PrintField(", stack written below each call's entry stack pointer: TarnvaleInit ", R.EntryStackUsed);
  PrintField(" bytes, End-of-PEI notify ", R.CallbackStackUsed);
  ConsoleWrite(" bytes\n");
}

}  // namespace

extern "C" [[noreturn]] VOID StandInMain(VOID) {
  const BOOLEAN Wake = ConsumeS3WakeMark();
  UINT32 Override = 0;
  const BOOLEAN Overridden = FwCfgReadNumber("opt/tarnvale/boot-mode", &Override);
  // FwCfgReadNumber stores a value only on success, so an absent or malformed entry leaves this 0,
  // which is EFI_SUCCESS.
  UINT32 NotifyStatus = 0;
  (VOID) FwCfgReadNumber("opt/tarnvale/notify-status", &NotifyStatus);
  const EFI_BOOT_MODE Mode = Overridden ? Override : (Wake ? BOOT_ON_S3_RESUME : BOOT_WITH_FULL_CONFIGURATION);

  ConsoleWrite(Wake ? "[pei] Q35 stand-in: wake from S3" : "[pei] Q35 stand-in: cold boot");
  ConsoleWrite(", boot mode ");
  ConsoleHex(Mode, 2);
  ConsoleWrite(Overridden ? " (fw_cfg override)\n" : "\n");

  // On a wake the saved nonce from the cold boot must survive, so a new one is made only here.
  // Clearing Magic first keeps an old record from outliving a cold boot that stops early.
  if (!Wake) {
    Kept()->Magic = 0;
    MakeNonce();
    PrintNonce("[pei] nonce made, saved copy kept for SMM: ", Mailbox()->SavedNonce);
  }
  // Depends on Mode, not Wake: a cold boot overridden to 0x11 makes a nonce and then loses the
  // live copy, so the restore can be tried without a real suspend.
  if (Mode == BOOT_ON_S3_RESUME) {
    for (UINTN Index = 0; Index < 16; ++Index) {
      Mailbox()->LiveNonce[Index] = 0;
    }
    ConsoleWrite("[pei] live nonce lost across S3 (cleared)\n");
  }
  InstallSmmHandler();
  EnableSoftwareSmi();

  PEI_FOUNDATION_RESULT Result = {};
  const PEI_FOUNDATION_CONFIG Config = {Mode, NotifyStatus};
  PeiFoundationStart(&Config, &Result);
  // Anything refused or left undispatched ends the run here: only a sound volume goes on to End-of-PEI.
  FLASH_REGION Volume;
  if (!ReadFlashMap(&Volume)) {
    ConsoleWrite("[pei] verdict: REFUSED\n");
    ExitMachine(Q35_EXIT_REFUSED);
  }
  const PEI_DISPATCH_COUNTS Dispatch = DispatchFlashVolume(&Volume);
  // One refused or unsatisfied PEIM is enough to stop, even if others ran. The dispatch hooks have
  // already printed those reasons; an empty volume gets its own line below.
  if (Dispatch.Refused != 0 || Dispatch.Unsatisfied != 0 || Dispatch.Dispatched == 0) {
    if (Dispatch.Refused + Dispatch.Unsatisfied == 0) {
      ConsoleWrite("[pei] the volume holds no PEIM\n");
    }
    ConsoleWrite("[pei] verdict: REFUSED\n");
    ExitMachine(Q35_EXIT_REFUSED);
  }
  PeiFoundationInstallEndOfPei();

  const BOOLEAN Restored = NonceRestored();
  if (Mode == BOOT_ON_S3_RESUME) {
    PrintNonce("[pei] live nonce now: ", Mailbox()->LiveNonce);
  }
  PrintSummary(Mode, Result, Restored);
  BOOLEAN Passed = Judge(Mode, NotifyStatus, Result, Restored);

  if (!Wake && !Overridden) {
    // The cold half of an S3 cycle: remember how it went, then sleep until the host wakes us.
    Kept()->ColdBootPassed = Passed;
    // Written after ColdBootPassed, so the magic vouches for a result already stored.
    Kept()->Magic = kKeptMagic;
    ConsoleWrite(Passed ? "[pei] cold boot as expected; entering S3\n" : "[pei] cold boot went wrong; entering S3\n");
    // A successful suspend does not come back here; the wake starts again at the reset vector.
    // Returning therefore counts as a failure.
    EnterS3();
    ConsoleWrite("[pei] the machine did not suspend\n");
    Passed = FALSE;
  } else if (Wake && Kept()->Magic == kKeptMagic && Kept()->ColdBootPassed == 0) {
    ConsoleWrite("[pei] the cold boot before this resume went wrong\n");
    Passed = FALSE;
  }
  PrintVerdict(Passed, Mode, NotifyStatus);
  ExitMachine(Passed ? Q35_EXIT_PASS : Q35_EXIT_FAIL);
}

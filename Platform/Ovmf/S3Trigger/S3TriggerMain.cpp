// SPDX-License-Identifier: BSD-2-Clause-Patent
// The S3 trigger: an EFI application that does what an OS does before S3 on this machine, just
// enough for the firmware's resume path to run and hand over to an OS waking vector.
#include "../OvmfEvidence.h"
#include "AcpiLookup.h"
#include "AmlSleepType.h"
#include "NoncePageLookup.h"
#include "Ovmf/NonceRestoreSmm/NonceFingerprint.h"
#include "QemuFwCfg/FwCfg.h"
#include "SleepControl.h"
#include "PlatformAccess.h"
#include "TarnvalePeim.h"
#include "TriggerReport.h"
#include "WakingCode.h"
#include "WakingParameters.h"

namespace {

// The FADT must reach PM_TMR_BLK at least.
constexpr UINTN kFadtMinimumLength = __builtin_offsetof(ACPI_FADT_PREFIX, PmTmrBlk) + 4;
// How long the machine may take to stop once S3 is requested.
constexpr UINT32 kSuspendGraceSeconds = 5;
// The FACS version from which XFirmwareWakingVector exists.
constexpr UINT8 kFacsVersionWithXVector = 1;

VOID ReportValue(const CHAR8 *What, UINT32 Value) {
  TriggerLine(What);
  TriggerHex(Value);
  TriggerEndLine();
}

// How many wakes the host asks for: 1 when it says nothing.
UINT32 WakesWanted(VOID) {
  UINT32 Wakes = 1;
  if (!FwCfgReadNumber(OVMF_WAKES_FW_CFG_FILE, &Wakes)) {
    return 1;
  }
  if (Wakes == 0 || Wakes > OVMF_WAKES_LIMIT) {
    TriggerFail("the number of wakes in fw_cfg " OVMF_WAKES_FW_CFG_FILE " is 0, or more than the limit");
  }
  return Wakes;
}

VOID ReportPage(const CHAR8 *When, const volatile NONCE_PAGE *Page) {
  TriggerLine(When);
  TriggerText(": restore count ");
  TriggerDecimal(Page->RestoreCount);
  TriggerText(", nonce fingerprint ");
  TriggerHex(NonceFingerprint(Page->Nonce));
  TriggerEndLine();
}

// What the SMM driver wrote at the cold boot, as its fingerprint; then the page is wiped, as an OS's
// suspend loses what the nonce stands for. Returns the page's real-mode segment, or 0 without a page.
UINT16 ReadAndWipeNoncePage(const EFI_SYSTEM_TABLE *SystemTable) {
  volatile NONCE_PAGE *Page = nullptr;
  switch (FindNoncePage(SystemTable, &Page)) {
    case NoncePageFound:
      break;
    case NoncePageAbsent:
      TriggerLine("no nonce page in the configuration table: no nonce-restore SMM driver\n");
      return 0;
    case NoncePageMisplaced:
      TriggerFail("the nonce page is not a page below 1 MiB");
    case NoncePageMalformed:
      TriggerFail("the nonce page does not hold the nonce record");
  }
  ReportValue("nonce page at ", (UINT32)(UINTN)Page);
  ReportPage("cold boot", Page);
  volatile UINT8 *Bytes = reinterpret_cast<volatile UINT8 *>(Page);
  for (UINTN Index = 0; Index < NONCE_PAGE_BYTES; ++Index) {
    Bytes[Index] = 0;
  }
  return (UINT16)((UINTN)Page >> 4);
}

// How the waking code is to misbehave on every wake: 0, a careful OS, when the host says nothing.
UINT16 MisbehaviourWanted(VOID) {
  UINT32 Misbehaviour = 0;
  if (!FwCfgReadNumber(OVMF_OS_MISBEHAVIOUR_FW_CFG_FILE, &Misbehaviour)) {
    return 0;
  }
  if ((Misbehaviour & ~(UINT32)OVMF_OS_MISBEHAVIOUR_ALL) != 0) {
    TriggerFail("fw_cfg " OVMF_OS_MISBEHAVIOUR_FW_CFG_FILE " names a misbehaviour the waking code does not know");
  }
  return (UINT16)Misbehaviour;
}

// When the host asks for it: the 0xFB a careless OS might write on the cold boot, and what the page holds
// after it (still wiped, when SMM restores on the resume path only).
VOID WriteColdBootCommand(UINT16 NoncePageSegment) {
  UINT32 Wanted = 0;
  if (!FwCfgReadNumber(OVMF_COLD_BOOT_FB_FW_CFG_FILE, &Wanted) || Wanted == 0) {
    return;
  }
  IoWrite8(SW_SMI_COMMAND_PORT, SW_SMI_NONCE_RESTORE);
  TriggerLine("wrote 0xFB to the APM control port on the cold boot, as a careless OS might\n");
  if (NoncePageSegment != 0) {
    ReportPage("after the cold boot's 0xFB", reinterpret_cast<volatile NONCE_PAGE *>((UINTN)NoncePageSegment << 4));
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI S3TriggerMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  TriggerLine("started\n");

  const ACPI_ROOT_POINTER *Root = FindAcpiRootPointer(SystemTable);
  if (Root == nullptr) {
    TriggerFail("no valid ACPI root pointer in the configuration table");
  }
  const ACPI_FADT_PREFIX *Fadt = reinterpret_cast<const ACPI_FADT_PREFIX *>(FindAcpiTable(Root, "FACP"));
  if (Fadt == nullptr || Fadt->Header.Length < kFadtMinimumLength) {
    TriggerFail("no valid FADT");
  }
  ACPI_FACS *Facs = FacsOfFadt(Fadt);
  if (Facs == nullptr) {
    TriggerFail("no valid FACS");
  }
  const ACPI_TABLE_HEADER *Dsdt = DsdtOfFadt(Fadt);
  if (Dsdt == nullptr) {
    TriggerFail("no valid DSDT");
  }
  UINT8 SleepType = 0;
  if (!FindS3SleepType(reinterpret_cast<const UINT8 *>(Dsdt) + sizeof(ACPI_TABLE_HEADER),
                       Dsdt->Length - sizeof(ACPI_TABLE_HEADER), &SleepType)) {
    TriggerFail("the DSDT has no _S3 package: S3 is not offered");
  }
  WAKING_CODE_PARAMETERS Parameters = {};
  if (!FillWakingPorts(Fadt, SleepType, &Parameters) || Fadt->PmTmrBlk == 0 || Fadt->PmTmrBlk > 0xFFFF) {
    TriggerFail("the FADT gives no PM1a control or event port, or no PM timer port");
  }
  const UINT16 Pm1aControl = Parameters.Pm1aControlPort;
  Parameters.WakesWanted = WakesWanted();
  Parameters.Misbehaviour = MisbehaviourWanted();
  Parameters.NoncePageSegment = ReadAndWipeNoncePage(SystemTable);
  WriteColdBootCommand(Parameters.NoncePageSegment);
  const UINT32 Vector = PlaceWakingCode(SystemTable->BootServices, &Parameters);
  if (Vector == 0) {
    TriggerFail("no ACPI NVS page below 1 MiB for the waking code");
  }

  Facs->FirmwareWakingVector = Vector;
  if (Facs->Version >= kFacsVersionWithXVector) {
    Facs->XFirmwareWakingVector = 0;  // so the firmware takes the real-mode vector
  }
  ReportValue("FACS at ", (UINT32)(UINTN)Facs);
  ReportValue("waking code in ACPI NVS at ", Vector);
  TriggerLine("wakes ");
  TriggerDecimal(Parameters.WakesWanted);
  TriggerEndLine();
  ReportValue("_S3 sleep type ", SleepType);
  ReportValue("entering S3 through PM1a control ", Pm1aControl);

  EnterSleepState(Pm1aControl, SleepType, (UINT16)Fadt->PmTmrBlk, kSuspendGraceSeconds);
  TriggerFail("the machine did not enter S3");
}

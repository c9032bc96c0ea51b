// The S3 trigger: an EFI application that does what an OS does before S3 on this machine, just
// enough for the firmware's resume path to run and hand over to an OS waking vector.
#include "AcpiLookup.h"
#include "AmlSleepType.h"
#include "SleepControl.h"
#include "TriggerReport.h"
#include "WakingStub.h"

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
  const UINT16 Pm1aControl = Pm1aControlPort(Fadt);
  if (Pm1aControl == 0 || Fadt->PmTmrBlk == 0 || Fadt->PmTmrBlk > 0xFFFF) {
    TriggerFail("the FADT gives no PM1a control port or no PM timer port");
  }
  const UINT32 Stub = PlaceWakingStub(SystemTable->BootServices);
  if (Stub == 0) {
    TriggerFail("no ACPI NVS page below 1 MiB for the waking stub");
  }

  Facs->FirmwareWakingVector = Stub;
  if (Facs->Version >= kFacsVersionWithXVector) {
    Facs->XFirmwareWakingVector = 0;  // so the firmware takes the real-mode vector
  }
  ReportValue("FACS at ", (UINT32)(UINTN)Facs);
  ReportValue("waking stub in ACPI NVS at ", Stub);
  ReportValue("_S3 sleep type ", SleepType);
  ReportValue("entering S3 through PM1a control ", Pm1aControl);

  EnterSleepState(Pm1aControl, SleepType, (UINT16)Fadt->PmTmrBlk, kSuspendGraceSeconds);
  TriggerFail("the machine did not enter S3");
}

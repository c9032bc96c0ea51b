// SPDX-License-Identifier: BSD-2-Clause-Patent
// The cold boot's work. Everything the handler will trust is found and checked here, once, and copied
// into SMRAM; the handler never asks the firmware outside SMRAM again.
#include "FingerprintText.h"
#include "LpcBridge.h"
#include "NonceRestoreSmm.h"
#include "SmmConsole.h"

namespace {

constexpr EFI_GUID kSmmBase2Guid = EFI_SMM_BASE2_PROTOCOL_GUID;
constexpr EFI_GUID kSmmAccess2Guid = EFI_SMM_ACCESS2_PROTOCOL_GUID;
constexpr EFI_GUID kNoncePageGuid = NONCE_RESTORE_SMM_GUID;

EFI_STATUS Refuse(EFI_STATUS Status, const CHAR8 *Reason) {
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  TextAppend(&Text, "[nonce-smm] not set up: ");
  TextAppend(&Text, Reason);
  TextAppend(&Text, "\n");
  SmmWrite(Line);
  return Status;
}

// The SMM system table, or null: the driver must be running in SMM, and the table must say it is one.
EFI_SMM_SYSTEM_TABLE2 *FindSmst(EFI_BOOT_SERVICES *BootServices) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(&kSmmBase2Guid, nullptr, &Interface)) || Interface == nullptr) {
    return nullptr;
  }
  const EFI_SMM_BASE2_PROTOCOL *Base = static_cast<const EFI_SMM_BASE2_PROTOCOL *>(Interface);
  BOOLEAN InSmram = FALSE;
  EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
  if (EFI_ERROR(Base->InSmm(Base, &InSmram)) || !InSmram || EFI_ERROR(Base->GetSmstLocation(Base, &Smst)) ||
      Smst == nullptr || (UINT32)Smst->Hdr.Signature != SMM_SYSTEM_TABLE2_SIGNATURE) {
    return nullptr;
  }
  return Smst;
}

// The SMRAM map as the SMM access protocol gives it, or a refusal reason.
const CHAR8 *ReadSmramMap(EFI_BOOT_SERVICES *BootServices, SMRAM_MAP *Map) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(&kSmmAccess2Guid, nullptr, &Interface)) || Interface == nullptr) {
    return "no SMM access protocol, so no SMRAM map";
  }
  const EFI_SMM_ACCESS2_PROTOCOL *Access = static_cast<const EFI_SMM_ACCESS2_PROTOCOL *>(Interface);
  EFI_SMRAM_DESCRIPTOR Descriptors[SMRAM_MAP_CAPACITY];  // GetCapabilities fills what it reports
  UINTN Size = sizeof(Descriptors);
  const EFI_STATUS Status = Access->GetCapabilities(Access, &Size, Descriptors);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return "the SMRAM map has more ranges than this driver keeps";
  }
  if (EFI_ERROR(Status) || Size > sizeof(Descriptors) || Size % sizeof(EFI_SMRAM_DESCRIPTOR) != 0) {
    return "the SMM access protocol gives no SMRAM map";
  }
  switch (SmramMapFromDescriptors(Descriptors, Size / sizeof(EFI_SMRAM_DESCRIPTOR), Map)) {
    case SmramMapOk:
      return nullptr;
    case SmramMapEmpty:
      return "the SMRAM map is empty";
    case SmramMapTooMany:
      return "the SMRAM map has more ranges than this driver keeps";
    case SmramMapBadRange:
      break;
  }
  return "the SMRAM map holds an empty range or one past the end of memory";
}

// The SMRAM map, which must hold what the handler trusts: State itself and the SMM system table (the handler
// reads the CPU numbers there at every restore). A refusal reason, or null.
const CHAR8 *ReadCheckedSmramMap(EFI_BOOT_SERVICES *BootServices, NONCE_RESTORE_STATE *State,
                                 const EFI_SMM_SYSTEM_TABLE2 *Smst) {
  const CHAR8 *MapFault = ReadSmramMap(BootServices, &State->Smram);
  if (MapFault != nullptr) {
    return MapFault;
  }
  if (!SmramMapContains(&State->Smram, (UINTN)State, sizeof(*State))) {
    return "the driver's own data lies outside the SMRAM map, so the map is wrong";
  }
  if (!SmramMapContains(&State->Smram, (UINTN)Smst, sizeof(*Smst))) {
    return "the SMM system table lies outside the SMRAM map";
  }
  return nullptr;
}

// One page of reserved memory below 1 MiB and below the EBDA slot, or 0. Reserved, not ACPI NVS: an OS may
// save ACPI NVS before S3 and write its copy back after the wake, over the restore; reserved memory it leaves
// alone.
UINTN AllocateNoncePage(EFI_BOOT_SERVICES *BootServices) {
  EFI_PHYSICAL_ADDRESS Page = NONCE_PAGE_ALLOCATION_END - 1;
  if (EFI_ERROR(BootServices->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, &Page))) {
    return 0;
  }
  if (Page == 0 || Page % NONCE_PAGE_BYTES != 0 || Page > NONCE_PAGE_ALLOCATION_END - NONCE_PAGE_BYTES) {
    BootServices->FreePages(Page, 1);
    return 0;
  }
  return (UINTN)Page;
}

VOID ClearPage(UINTN Address) {
  volatile UINT8 *Bytes = reinterpret_cast<volatile UINT8 *>(Address);  // NOLINT(performance-no-int-to-ptr)
  for (UINTN Index = 0; Index < NONCE_PAGE_BYTES; ++Index) {
    Bytes[Index] = 0;
  }
}

VOID ForgetNonce(NONCE_RESTORE_STATE *State) {
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    State->Nonce[Index] = 0;
  }
  State->PageAddress = 0;
  State->Smst = nullptr;
}

// Undoes a page already written: the nonce leaves both the page and SMRAM, and the page goes back.
VOID GiveBackPage(EFI_BOOT_SERVICES *BootServices, NONCE_RESTORE_STATE *State, UINTN Page) {
  ClearPage(Page);
  BootServices->FreePages(Page, 1);
  ForgetNonce(State);
}

const CHAR8 *SourceName(UINT32 Source) {
  switch (Source) {
    case NonceFromRdrand:
      return "RDRAND";
    case NonceFromCounterNoRdrand:
      return "the time-stamp counter (no RDRAND: not unpredictable)";
    case NonceFromCounterRdrandFailed:
      return "the time-stamp counter (RDRAND failed: not unpredictable)";
    default:
      return "the time-stamp counter (RDRAND output stuck: not unpredictable)";
  }
}

const CHAR8 *LpcBridgeFault(LPC_BRIDGE_FINDING Finding) {
  switch (Finding) {
    case LpcBridgeFound:
      return nullptr;
    case LpcBridgeNotIch9:
      return "the device at PCI 00:1f.0 is not the ICH9 LPC bridge (8086:2918)";
    case LpcBridgeAcpiOff:
      return "the LPC bridge does not decode the power-management block (ACPI_EN clear)";
    case LpcBridgeNoPmBase:
    case LpcBridgeMoved:
      break;
  }
  return "the LPC bridge gives no power-management I/O base";
}

VOID ReportReady(const NONCE_RESTORE_STATE *State) {
  CHAR8 Line[SMM_LINE_CAPACITY];
  TEXT_BUFFER Text = TextBufferOf(Line, sizeof(Line));
  TextAppend(&Text, "[nonce-smm] ready: nonce from ");
  TextAppend(&Text, SourceName(State->NonceSource));
  TextAppend(&Text, ", kept in SMRAM, fingerprint ");
  TextAppendFingerprint(&Text, State->Nonce);
  TextAppend(&Text, "; page at ");
  TextAppendHex(&Text, State->PageAddress);
  TextAppend(&Text, ", outside the ");
  TextAppendDecimal(&Text, State->Smram.Count);
  TextAppend(&Text, " SMRAM range(s); PM base ");
  TextAppendHex(&Text, State->PmBase);
  TextAppend(&Text, "; ");
  TextAppendDecimal(&Text, (UINT32)State->Smst->NumberOfCpus);
  TextAppend(&Text, " CPU(s)\n");
  SmmWrite(Line);
}

}  // namespace

extern "C" EFI_STATUS NonceRestoreSetup(NONCE_RESTORE_STATE *State, EFI_BOOT_SERVICES *BootServices,
                                        EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const UINT8 *Nonce,
                                        NONCE_SOURCE Source) {
  ForgetNonce(State);
  State->RestoreCount = 0;
  State->NonceSource = Source;
  EFI_SMM_SYSTEM_TABLE2 *Smst = FindSmst(BootServices);
  if (Smst == nullptr) {
    return Refuse(EFI_UNSUPPORTED, "not running in SMM, or no SMM system table");
  }
  const CHAR8 *MapFault = ReadCheckedSmramMap(BootServices, State, Smst);
  if (MapFault != nullptr) {
    return Refuse(EFI_UNSUPPORTED, MapFault);
  }
  const CHAR8 *BridgeFault = LpcBridgeFault(ReadPmBase(&State->PmBase));
  if (BridgeFault != nullptr) {
    return Refuse(EFI_UNSUPPORTED, BridgeFault);
  }
  const UINTN Page = AllocateNoncePage(BootServices);
  if (Page == 0) {
    return Refuse(EFI_OUT_OF_RESOURCES, "no page of reserved memory below 0x9F000");
  }
  if (!SmramMapExcludes(&State->Smram, Page, NONCE_PAGE_BYTES)) {
    BootServices->FreePages(Page, 1);
    return Refuse(EFI_UNSUPPORTED, "the page given for the nonce lies in SMRAM");
  }
  for (UINTN Index = 0; Index < NONCE_SIZE; ++Index) {
    State->Nonce[Index] = Nonce[Index];
  }
  State->Smst = Smst;
  State->PageAddress = Page;
  ClearPage(Page);
  WriteNoncePage(State);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the table is the page's address
  EFI_STATUS Status = BootServices->InstallConfigurationTable(&kNoncePageGuid, reinterpret_cast<VOID *>(Page));
  if (EFI_ERROR(Status)) {
    GiveBackPage(BootServices, State, Page);
    return Refuse(Status, "the page could not be published as a configuration table");
  }
  EFI_HANDLE Registration = nullptr;
  Status = Smst->SmiHandlerRegister(Handler, nullptr, &Registration);
  if (EFI_ERROR(Status)) {
    BootServices->InstallConfigurationTable(&kNoncePageGuid, nullptr);
    GiveBackPage(BootServices, State, Page);
    return Refuse(Status, "the SMI handler could not be registered");
  }
  ReportReady(State);
  return EFI_SUCCESS;
}

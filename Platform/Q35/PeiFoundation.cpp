// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PeiFoundation.h"

#include "../StatusCodeListener/DebugRecordRenderer.h"
#include "../StatusCodeListener/DebugStatusCodeCheck.h"
#include "../PeiFoundationCommon/PeiServicesTableInit.h"
#include "Console.h"
#include "Guid/EndOfPeiPhasePpi.h"
#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/FlashBytes.h"
#include "PeiDispatcher/PeiDispatcher.h"
#include "StackPaint.h"

namespace {

constexpr UINTN kMaxNotifies = 8;
constexpr UINTN kServiceStackSize = 16 * 1024;

// The services receive no context argument, so they reach everything through the single gState.
// Result belongs to the caller and must stay valid as long as services can be called.
struct FoundationState {
  PEI_FOUNDATION_CONFIG Config;
  PEI_FOUNDATION_RESULT *Result;
  EFI_PEI_SERVICES Table;
  // The address of this field, not of the table, is what a module passes as PeiServices.
  const EFI_PEI_SERVICES *TablePointer;
  const EFI_PEI_NOTIFY_DESCRIPTOR *Notifies[kMaxNotifies];
  UINTN NotifyCount;
  PPI_DATABASE Ppis;
  PEIM_IMAGE Images[PEI_DISPATCH_CAPACITY];  // the dispatched PEIMs: memory the listener trusts
  UINTN ImageCount;
};

// IA-32 layout: the services-table pointer's address sits right below the first gate.
struct alignas(8) IdtArea {
  // Puts ServicesTablePointer at offset 4 and Gates at offset 8, which keeps the gates 8-byte
  // aligned with the pointer directly below them.
  UINT32 Padding;
  UINT32 ServicesTablePointer;
  UINT64 Gates[32];
};
static_assert(__builtin_offsetof(IdtArea, Gates) - __builtin_offsetof(IdtArea, ServicesTablePointer) == 4,
              "the pointer is the word just below the IDT base");

FoundationState gState;
IdtArea gIdt;

}  // namespace

// The services run on a stack of their own, so that painting measures the module alone.
extern "C" {
// Every thunk starts at the top of this one stack. A service must therefore not call another
// service through its thunk, or the inner call would overwrite the frames of the outer one.
alignas(16) UINT8 gServiceStack[kServiceStackSize];
EFI_STATUS EFIAPI NotifyPpiOnServiceStack(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *);
EFI_STATUS EFIAPI GetBootModeOnServiceStack(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *);
EFI_STATUS EFIAPI ReportStatusCodeOnServiceStack(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE,
                                                 EFI_STATUS_CODE_VALUE, UINT32, const EFI_GUID *,
                                                 const EFI_STATUS_CODE_DATA *);
}

// Each thunk switches to the service stack, passes six argument words on and switches back.
#define SERVICE_THUNK(Name, Implementation)  \
  ".globl " #Name "\n" #Name ":\n"           \
  "  movl %esp, %eax\n"                      \
  "  movl $(gServiceStack + 16384), %esp\n" \
  "  pushl %eax\n"                           \
  "  pushl 24(%eax)\n"                       \
  "  pushl 20(%eax)\n"                       \
  "  pushl 16(%eax)\n"                       \
  "  pushl 12(%eax)\n"                       \
  "  pushl 8(%eax)\n"                        \
  "  pushl 4(%eax)\n"                        \
  "  call " #Implementation "\n"             \
  "  addl $24, %esp\n"                       \
  "  popl %esp\n"                            \
  "  ret\n"
static_assert(kServiceStackSize == 16384, "the thunks name the stack's size");

// EAX holds the caller's ESP, which is saved as the first word on the new stack. Offsets 4 to 24
// from it are the six argument words above the return address. After the call, addl drops the
// copies and popl restores the old ESP, while EAX carries the status back. Services with fewer
// arguments ignore the surplus words, and the caller removes its own arguments.
__asm__(".text\n" SERVICE_THUNK(NotifyPpiOnServiceStack, StandInNotifyPpi)
            SERVICE_THUNK(GetBootModeOnServiceStack, StandInGetBootMode)
                SERVICE_THUNK(ReportStatusCodeOnServiceStack, StandInReportStatusCode));

namespace {

// Compares the address, not what it points to, so a module that passes its own copy of the table
// pointer is caught as well. Such a call is counted among the unexpected services.
BOOLEAN ForeignPointer(const EFI_PEI_SERVICES **PeiServices, const CHAR8 *Service) {
  if (PeiServices == &gState.TablePointer) {
    return FALSE;
  }
  ConsoleWrite("[pei] ");
  ConsoleWrite(Service);
  ConsoleWrite(" called with a foreign PeiServices ");
  ConsoleHex((UINTN)PeiServices, 8);
  ConsoleWrite("\n");
  ++gState.Result->UnexpectedServices;
  return TRUE;
}

// Subtracts instead of adding, because Address + Length could wrap for an image near 4 GiB. The
// first two tests keep both subtractions from going negative. With Base 0x1000, Size 0x200 and
// Length 0x10, the last accepted Address is 0x11F0.
BOOLEAN InsideImage(const PEIM_IMAGE *Peim, UINTN Address, UINTN Length) {
  return Address >= Peim->Base && Length <= Peim->Size && Address - Peim->Base <= Peim->Size - Length;
}

// String, GUID and time arguments are followed only into the images of the dispatched PEIMs.
BOOLEAN ReadPeimMemory(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length) {
  (VOID) Context;
  BOOLEAN Inside = FALSE;
  // The whole range must lie in one image; a range running from one image into a neighbouring one
  // is refused. On refusal Buffer stays untouched.
  for (UINTN Index = 0; Index < gState.ImageCount && !Inside; ++Index) {
    Inside = InsideImage(&gState.Images[Index], Address, Length);
  }
  if (!Inside) {
    return FALSE;
  }
  const volatile UINT8 *From = reinterpret_cast<const volatile UINT8 *>(Address);
  UINT8 *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
  return TRUE;
}

// A service entry is not told which slot it was called through, so each slot number gets a
// function of its own that knows its name. InitializePeiServicesTable instantiates these.
template <int Slot>
struct UnexpectedService {
  static EFI_STATUS EFIAPI Call() {
    ConsoleWrite("[pei] unexpected call of the PEI service ");
    ConsoleWrite(PeiServiceName(Slot));
    ConsoleWrite("\n");
    ++gState.Result->UnexpectedServices;
    return EFI_UNSUPPORTED;
  }
};

}  // namespace

// Works in two passes: the first checks the list and finds its end, the second registers. A list
// refused partway therefore leaves no descriptor behind.
extern "C" EFI_STATUS EFIAPI StandInNotifyPpi(const EFI_PEI_SERVICES **PeiServices,
                                             const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  if (ForeignPointer(PeiServices, "NotifyPpi")) {
    return EFI_INVALID_PARAMETER;
  }
  ++gState.Result->NotifyPpiCalls;
  ConsoleWrite("[pei] NotifyPpi(");
  ConsoleHex((UINTN)NotifyList, 8);
  ConsoleWrite(")");
  // A configured error is answered before the list is read, so even a malformed list gets that
  // status.
  if (gState.Config.NotifyPpiStatus != EFI_SUCCESS) {
    ConsoleWrite(" answered ");
    ConsoleHex(gState.Config.NotifyPpiStatus, 8);
    ConsoleWrite(" as configured\n");
    return gState.Config.NotifyPpiStatus;
  }
  // Ends as the index of the last descriptor, not as their number: a list of one leaves 0. Hence
  // the <= in the registering loop.
  UINTN Count = 0;
  for (;; ++Count) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = &NotifyList[Count];
    // The limit also ends the walk over a list without a terminator. With six notifies registered,
    // a list of two fits, while a third descriptor (6 + 2 >= 8) gets the whole list refused.
    if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0 ||
        gState.NotifyCount + Count >= kMaxNotifies) {
      ConsoleWrite(" refused: not a notify list\n");
      return EFI_INVALID_PARAMETER;
    }
    if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      break;
    }
  }
  for (UINTN Index = 0; Index <= Count; ++Index) {
    // Only the pointer is kept, so the module's descriptors must stay in place until
    // PeiFoundationInstallEndOfPei has read them.
    gState.Notifies[gState.NotifyCount++] = &NotifyList[Index];
    ++gState.Result->Registrations;
    ConsoleWrite(": flags ");
    ConsoleHex(NotifyList[Index].Flags, 8);
    ConsoleWrite(", notify ");
    ConsoleHex((UINTN)NotifyList[Index].Notify, 8);
  }
  ConsoleWrite(", registered\n");
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI StandInGetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode) {
  if (ForeignPointer(PeiServices, "GetBootMode")) {
    return EFI_INVALID_PARAMETER;
  }
  *BootMode = gState.Config.BootMode;
  ConsoleWrite("[pei] GetBootMode -> ");
  ConsoleHex(gState.Config.BootMode, 2);
  ConsoleWrite("\n");
  return EFI_SUCCESS;
}

// Answers success even when the check finds faults: they go to the console and the result, and the
// module is not told.
extern "C" EFI_STATUS EFIAPI StandInReportStatusCode(const EFI_PEI_SERVICES **PeiServices,
                                                    EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                    UINT32 Instance, const EFI_GUID *CallerId,
                                                    const EFI_STATUS_CODE_DATA *Data) {
  (VOID) Instance;
  (VOID) CallerId;
  if (ForeignPointer(PeiServices, "ReportStatusCode")) {
    return EFI_INVALID_PARAMETER;
  }
  ++gState.Result->StatusCodes;
  const UINT32 Faults = CheckDebugStatusCode(Type, Value, Data);
  if (Faults != 0) {
    // Counts faulty status codes, not faults: a code with three fault bits adds one here and
    // prints three lines.
    ++gState.Result->StatusCodeFaults;
    for (UINT32 Bit = 1; Bit <= DEBUG_CODE_FAULT_LAST; Bit <<= 1) {
      if ((Faults & Bit) != 0) {
        ConsoleWrite("[pei] status code check failed: ");
        ConsoleWrite(DebugStatusCodeFaultText(Bit));
        ConsoleWrite("\n");
      }
    }
  }
  // The check has already said whether a debug record follows the header.
  if ((Faults & (DEBUG_CODE_FAULT_NO_DATA | DEBUG_CODE_FAULT_DATA_GUID)) != 0) {
    return EFI_SUCCESS;
  }
  // Lies on the service stack, so its 512 bytes do not count towards the module's measured stack
  // use.
  CHAR8 Text[512];
  const DEBUG_MEMORY_READER Memory = {ReadPeimMemory, nullptr};
  // Reached despite other faults, so a record with, say, a wrong type is still shown. The reader
  // limits which addresses its arguments may be followed to.
  const DEBUG_RENDER_RESULT Rendered =
      RenderDebugRecord(DebugRecordOfStatusCode(Data), Data->Size, &Memory, Text, sizeof(Text));
  ConsoleWriteBytes(Text, Rendered.Length);
  // A complete record is printed just as rendered, with no newline added. Only a damaged or cut
  // one gets a marker, and malformed takes precedence over truncated.
  if (Rendered.Truncated || Rendered.Malformed) {
    ConsoleWrite(Rendered.Malformed ? " [malformed record]\n" : " [truncated]\n");
  }
  return EFI_SUCCESS;
}

// Must run before the other PeiFoundation functions, which rely on the state set here. Result is
// not cleared: its counters are only added to, so the caller passes it zeroed.
VOID PeiFoundationStart(const PEI_FOUNDATION_CONFIG *Config, PEI_FOUNDATION_RESULT *Result) {
  gState.Config = *Config;
  gState.Result = Result;
  gState.NotifyCount = 0;
  gState.ImageCount = 0;
  gState.Ppis = PPI_DATABASE{};
  InitializePeiServicesTable<UnexpectedService>(&gState.Table);
  // InitializePeiServicesTable leaves these three entries null. They must point at the thunks, not
  // at the StandIn functions, or the services would run on the module's painted stack and add to
  // its measured use.
  gState.Table.NotifyPpi = NotifyPpiOnServiceStack;
  gState.Table.GetBootMode = GetBootModeOnServiceStack;
  gState.Table.ReportStatusCode = ReportStatusCodeOnServiceStack;
  gState.TablePointer = &gState.Table;

  // Stores the address of TablePointer, which a module reads from the word below the IDT base.
  // Both objects are static, so the address stays good after this function returns.
  gIdt.ServicesTablePointer = (UINT32)(UINTN)&gState.TablePointer;
  // lidt takes six bytes, a 16-bit limit directly followed by the base; without packing, Base
  // would move to offset 4. The limit is the last valid byte: 32 gates of 8 bytes give 255.
  struct __attribute__((packed)) {
    UINT16 Limit;
    UINT32 Base;
  } Idtr = {sizeof(gIdt.Gates) - 1, (UINT32)(UINTN)gIdt.Gates};
  __asm__ __volatile__("lidt %0" : : "m"(Idtr));

  // The boot mode is set (GetBootMode answers it from now on); PEIMs that read it wait for this PPI.
  const EFI_GUID MasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
  InstallPpiGuid(&gState.Ppis, &MasterBootMode);
  ConsoleWrite("[pei] boot mode set; master boot mode PPI installed\n");
}

PPI_DATABASE *PeiFoundationPpis(VOID) { return &gState.Ppis; }

VOID PeiFoundationDispatch(const PEIM_IMAGE *Peim) {
  PEI_FOUNDATION_RESULT *Result = gState.Result;
  // Recorded before the call, because the entry point may already report status codes whose
  // strings lie in its image. Past the capacity the PEIM is still called, but its string arguments
  // are not followed.
  if (gState.ImageCount < PEI_DISPATCH_CAPACITY) {
    gState.Images[gState.ImageCount++] = *Peim;
  }
  ++Result->PeimsDispatched;
  ConsoleWrite("[pei] calling TarnvaleInit in place at ");
  ConsoleHex(Peim->EntryPoint, 8);
  ConsoleWrite("\n");
  // EFI_PEIM_ENTRY_POINT2(FileHandle, PeiServices), with arguments that point at nothing useful: the module
  // must not use them.
  Result->EntryStatus = CallOnPaintedStack(Peim->EntryPoint, 0xDEAD0001u, 0xDEAD0002u, 0, &Result->EntryStackUsed);
  ConsoleWrite("[pei] TarnvaleInit returned ");
  ConsoleHex(Result->EntryStatus, 8);
  ConsoleWrite("\n");
}

// The PPI enters the database before any notify is called, so a lookup made from then on finds it.
VOID PeiFoundationInstallEndOfPei(VOID) {
  PEI_FOUNDATION_RESULT *Result = gState.Result;
  ConsoleWrite("[pei] installing End-of-PEI\n");
  const EFI_GUID EndOfPei = EFI_PEI_END_OF_PEI_PHASE_PPI_GUID;
  InstallPpiGuid(&gState.Ppis, &EndOfPei);
  // Gives the notify a valid address to receive as its PPI; the byte itself carries no
  // information.
  static const UINT8 EndOfPeiPpi = 0;
  // NotifyCount is read anew on each turn, so a matching notify registered by a callback during
  // the loop is called in the same pass.
  for (UINTN Index = 0; Index < gState.NotifyCount; ++Index) {
    EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(gState.Notifies[Index]);
    if (!GuidEquals(*Descriptor->Guid, EndOfPei)) {
      continue;
    }
    UINT32 Used = 0;
    // The first argument is a marker in place of PeiServices, which the callback must not use. The
    // descriptor and the PPI address are real.
    const EFI_STATUS Status =
        CallOnPaintedStack(reinterpret_cast<UINTN>(Descriptor->Notify), 0xDEAD0003u, reinterpret_cast<UINTN>(Descriptor),
                           reinterpret_cast<UINTN>(&EndOfPeiPpi), &Used);
    // TCG takes the SMI at a block boundary: let it land before reading the mailbox.
    __asm__ __volatile__("cpuid" : : "a"(0) : "ebx", "ecx", "edx", "memory");
    ++Result->EndOfPeiNotifies;
    // Keeps the maximum: after uses of 900 and 400 bytes it stays 900.
    Result->CallbackStackUsed = Used > Result->CallbackStackUsed ? Used : Result->CallbackStackUsed;
    ConsoleWrite("[pei] End-of-PEI notify returned ");
    ConsoleHex(Status, 8);
    ConsoleWrite("\n");
  }
}

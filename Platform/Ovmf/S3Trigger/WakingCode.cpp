// SPDX-License-Identifier: BSD-2-Clause-Patent
// The waking code runs in real mode with nothing set up but what it sets up itself: CS is the page's
// segment, and it takes DS and SS from it, its stack at the top of its own page. It reads the nonce
// page and writes only that page, its own parameter block and ports.
#include "WakingCode.h"

#include "../NonceRestoreSmm/NonceFingerprint.h"
#include "../OvmfEvidence.h"
#include "AcpiTables.h"
#include "Ich9/Ich9Registers.h"
#include "TarnvalePeim.h"

// The page offsets and masks the assembly takes as plain numbers.
#define WAKING_PAGE_RESTORE_COUNT 8
#define WAKING_PAGE_NONCE 16
#define WAKING_NONCE_BYTES 16
#define WAKING_PAGE_BYTES 0x1000
#define WAKING_PAGE_WORDS 0x800
#define WAKING_SLP_TYP_KEEP 0xE3FF
#define WAKING_WAK_STS 0x8000
#define WAKING_APMC_EN 0x20
#define WAKING_APM_CONTROL_PORT 0xB2
#define WAKING_COMMAND 0xFB

static_assert(__builtin_offsetof(NONCE_PAGE, RestoreCount) == WAKING_PAGE_RESTORE_COUNT, "nonce page layout");
static_assert(__builtin_offsetof(NONCE_PAGE, Nonce) == WAKING_PAGE_NONCE, "nonce page layout");
static_assert(NONCE_SIZE == WAKING_NONCE_BYTES, "the assembly hashes the whole nonce");
static_assert(NONCE_PAGE_BYTES == WAKING_PAGE_BYTES && WAKING_PAGE_WORDS * 2 == WAKING_PAGE_BYTES, "one page");
static_assert((UINT16)~ACPI_PM1_CNT_SLP_TYP_MASK == WAKING_SLP_TYP_KEEP, "PM1 control: all but SLP_TYP");
static_assert(ACPI_PM1_STS_WAK == WAKING_WAK_STS, "PM1 status: WAK_STS");
static_assert(ICH9_SMI_ENABLE_APMC == WAKING_APMC_EN, "SMI_EN: APMC_EN");
static_assert(SW_SMI_COMMAND_PORT == WAKING_APM_CONTROL_PORT && SW_SMI_NONCE_RESTORE == WAKING_COMMAND,
              "the module's software SMI");
static_assert(OVMF_APM_STATUS_PORT <= 0xFF && OVMF_DEBUG_EXIT_PORT <= 0xFF, "out imm8 takes a byte port");

#define STRINGIFY2(X) #X
#define STRINGIFY(X) STRINGIFY2(X)
#define S(X) STRINGIFY(X)
// A parameter, and a text, as an offset into the code's own segment.
#define PARAMETER(Field) "WakingCodeParameters - WakingCodeStart + " S(Field)
#define TEXT(Label) "$(" #Label " - WakingCodeStart)"

extern "C" {
extern const UINT8 WakingCodeStart[] __asm__("WakingCodeStart");
extern const UINT8 WakingCodeParameters[] __asm__("WakingCodeParameters");
extern const UINT8 WakingCodeEnd[] __asm__("WakingCodeEnd");
}

__asm__(
    ".text\n"
    ".code16\n"
    ".balign 16\n"
    "WakingCodeStart:\n"
    "  jmp WakingCodeEntry\n"
    ".balign 4\n"
    "WakingCodeParameters:\n"
    "  .fill " S(WAKING_PARAMETERS_SIZE) ", 1, 0\n"
    "WakingCodeEntry:\n"
    "  cli\n"
    "  cld\n"
    "  movw %cs, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %ss\n"
    "  movw $" S(WAKING_PAGE_BYTES) ", %sp\n"
    // The wake's marker comes first: everything SMM did for this wake lies before it in the trace.
    "  movb $" S(OVMF_WAKE_MARKER) ", %al\n"
    "  outb %al, $" S(OVMF_APM_STATUS_PORT) "\n"
    "  incl " PARAMETER(WAKING_WAKES) "\n"
    "  call WakingPrintWake\n"
    "  movw " PARAMETER(WAKING_NONCE_PAGE_SEGMENT) ", %ax\n"
    "  testw %ax, %ax\n"
    "  jz WakingNoPage\n"
    "  movw %ax, %es\n"
    "  call WakingPrintPage\n"
    // Wipe the page: what the nonce stands for is lost in S3, and a restore must write it all again.
    "  xorw %di, %di\n"
    "  xorw %ax, %ax\n"
    "  movw $" S(WAKING_PAGE_WORDS) ", %cx\n"
    "  rep stosw\n"
    "  jmp WakingOsTurn\n"
    "WakingNoPage:\n"
    "  movw " TEXT(WakingNoPageText) ", %si\n"
    "  call WakingPrint\n"
    "WakingOsTurn:\n"
    "  movw " TEXT(WakingNewLine) ", %si\n"
    "  call WakingPrint\n"
    "  testw $" S(OVMF_OS_EXTRA_FB) ", " PARAMETER(WAKING_MISBEHAVIOUR) "\n"
    "  jz 1f\n"
    "  movw $" S(OVMF_OS_EXTRA_FB_WRITES) ", %cx\n"
    "  call WakingWriteCommands\n"
    "1:\n"
    "  testw $" S(OVMF_OS_FB_STORM) ", " PARAMETER(WAKING_MISBEHAVIOUR) "\n"
    "  jz 1f\n"
    "  movw $" S(OVMF_OS_FB_STORM_WRITES) ", %cx\n"
    "  call WakingWriteCommands\n"
    "1:\n"
    // The OS has resumed: WAK_STS is cleared (writing 1 clears it, and only it).
    "  testw $" S(OVMF_OS_KEEPS_WAK_STS) ", " PARAMETER(WAKING_MISBEHAVIOUR) "\n"
    "  jnz 1f\n"
    "  movw " PARAMETER(WAKING_PM1A_STATUS_PORT) ", %dx\n"
    "  movw $" S(WAKING_WAK_STS) ", %ax\n"
    "  outw %ax, %dx\n"
    "1:\n"
    "  testw $" S(OVMF_OS_RUNTIME_FB) ", " PARAMETER(WAKING_MISBEHAVIOUR) "\n"
    "  jz 1f\n"
    "  movw $1, %cx\n"
    "  call WakingWriteCommands\n"
    "1:\n"
    // The page as the wake leaves it: still wiped, unless something restored it after the wake's one restore.
    "  movw " PARAMETER(WAKING_NONCE_PAGE_SEGMENT) ", %ax\n"
    "  testw %ax, %ax\n"
    "  jz WakingDecide\n"
    "  call WakingPrintWake\n"
    "  movw " TEXT(WakingEndText) ", %si\n"
    "  call WakingPrint\n"
    "  call WakingPrintPage\n"
    "  movw " TEXT(WakingNewLine) ", %si\n"
    "  call WakingPrint\n"
    "WakingDecide:\n"
    "  movl " PARAMETER(WAKING_WAKES) ", %eax\n"
    "  cmpl " PARAMETER(WAKING_WAKES_WANTED) ", %eax\n"
    "  jae WakingDone\n"
    "  testw $" S(OVMF_OS_STALE_FB) ", " PARAMETER(WAKING_MISBEHAVIOUR) "\n"
    "  jz 1f\n"
    "  call WakingLeaveStaleCommand\n"
    "1:\n"
    "  movb $" S(OVMF_SUSPEND_MARKER) ", %al\n"
    "  outb %al, $" S(OVMF_APM_STATUS_PORT) "\n"
    "  wbinvd\n"
    "  movw " PARAMETER(WAKING_PM1A_CONTROL_PORT) ", %dx\n"
    "  inw %dx, %ax\n"
    "  andw $" S(WAKING_SLP_TYP_KEEP) ", %ax\n"
    "  orw " PARAMETER(WAKING_SLEEP_CONTROL) ", %ax\n"
    "  outw %ax, %dx\n"
    "2:\n"
    "  hlt\n"
    "  jmp 2b\n"
    "WakingDone:\n"
    "  movb $" S(OVMF_EXIT_OS_RESUMED) ", %al\n"
    "  outb %al, $" S(OVMF_DEBUG_EXIT_PORT) "\n"
    "3:\n"
    "  hlt\n"
    "  jmp 3b\n"
    // Writes 0xFB to the APM control port CX times. Each pass ends a translation block, so the SMI of one
    // write is taken before the next write.
    "WakingWriteCommands:\n"
    "  movb $" S(WAKING_COMMAND) ", %al\n"
    "  outb %al, $" S(WAKING_APM_CONTROL_PORT) "\n"
    "  loop WakingWriteCommands\n"
    "  ret\n"
    // Leaves 0xFB on the APM control port without an SMI: APMC_EN off, the write, SMI_EN back as it was.
    "WakingLeaveStaleCommand:\n"
    "  movw " PARAMETER(WAKING_SMI_ENABLE_PORT) ", %dx\n"
    "  inl %dx, %eax\n"
    "  movl %eax, %ebx\n"
    "  andl $~" S(WAKING_APMC_EN) ", %eax\n"
    "  outl %eax, %dx\n"
    "  movb $" S(WAKING_COMMAND) ", %al\n"
    "  outb %al, $" S(WAKING_APM_CONTROL_PORT) "\n"
    "  movl %ebx, %eax\n"
    "  outl %eax, %dx\n"
    "  ret\n"
    // Prints "[wake] N".
    "WakingPrintWake:\n"
    "  movw " TEXT(WakingWakeText) ", %si\n"
    "  call WakingPrint\n"
    "  movl " PARAMETER(WAKING_WAKES) ", %eax\n"
    "  jmp WakingPrintDecimal\n"
    // Prints ": restore count C, nonce fingerprint 0x..." of the page at ES:0.
    "WakingPrintPage:\n"
    "  movw " TEXT(WakingCountText) ", %si\n"
    "  call WakingPrint\n"
    "  movl %es:" S(WAKING_PAGE_RESTORE_COUNT) ", %eax\n"
    "  call WakingPrintDecimal\n"
    "  movw " TEXT(WakingFingerprintText) ", %si\n"
    "  call WakingPrint\n"
    "  movl $" S(NONCE_FINGERPRINT_BASIS) ", %eax\n"
    "  xorw %bx, %bx\n"
    "1:\n"
    "  xorb %es:" S(WAKING_PAGE_NONCE) "(%bx), %al\n"
    "  imull $" S(NONCE_FINGERPRINT_PRIME) ", %eax, %eax\n"
    "  incw %bx\n"
    "  cmpw $" S(WAKING_NONCE_BYTES) ", %bx\n"
    "  jb 1b\n"
    "  jmp WakingPrintHex\n"
    // Prints the NUL-ended text at DS:SI on the trigger's port.
    "WakingPrint:\n"
    "  movw $" S(OVMF_TRIGGER_DEBUG_PORT) ", %dx\n"
    "4:\n"
    "  lodsb\n"
    "  testb %al, %al\n"
    "  jz 5f\n"
    "  outb %al, %dx\n"
    "  jmp 4b\n"
    "5:\n"
    "  ret\n"
    // Prints EAX as 0x and eight upper-case hex digits.
    "WakingPrintHex:\n"
    "  movl %eax, %ebx\n"
    "  movw $" S(OVMF_TRIGGER_DEBUG_PORT) ", %dx\n"
    "  movb $'0', %al\n"
    "  outb %al, %dx\n"
    "  movb $'x', %al\n"
    "  outb %al, %dx\n"
    "  movw $8, %cx\n"
    "6:\n"
    "  roll $4, %ebx\n"
    "  movb %bl, %al\n"
    "  andb $0xF, %al\n"
    "  addb $'0', %al\n"
    "  cmpb $'9', %al\n"
    "  jbe 7f\n"
    "  addb $7, %al\n"
    "7:\n"
    "  outb %al, %dx\n"
    "  loop 6b\n"
    "  ret\n"
    // Prints EAX in decimal, without leading zeros.
    "WakingPrintDecimal:\n"
    "  movl $10, %ebx\n"
    "  xorw %cx, %cx\n"
    "8:\n"
    "  xorl %edx, %edx\n"
    "  divl %ebx\n"
    "  pushw %dx\n"
    "  incw %cx\n"
    "  testl %eax, %eax\n"
    "  jnz 8b\n"
    "  movw $" S(OVMF_TRIGGER_DEBUG_PORT) ", %dx\n"
    "9:\n"
    "  popw %ax\n"
    "  addb $'0', %al\n"
    "  outb %al, %dx\n"
    "  loop 9b\n"
    "  ret\n"
    "WakingWakeText: .asciz \"[wake] \"\n"
    "WakingCountText: .asciz \": restore count \"\n"
    "WakingFingerprintText: .asciz \", nonce fingerprint \"\n"
    "WakingNoPageText: .asciz \": no nonce page\"\n"
    "WakingEndText: .asciz \": at the end of the wake\"\n"
    "WakingNewLine: .asciz \"\\n\"\n"
    "WakingCodeEnd:\n"
    ".code32\n");

static_assert(WAKING_PARAMETERS_SIZE % 4 == 0, "the parameter block keeps the code after it aligned");

namespace {

// What the code pushes: a return address and at most ten digits.
constexpr UINTN kStackBytes = 64;

}  // namespace

extern "C" UINT32 PlaceWakingCode(const EFI_BOOT_SERVICES *BootServices, const WAKING_CODE_PARAMETERS *Parameters) {
  EFI_PHYSICAL_ADDRESS Page = WAKING_CODE_ADDRESS_LIMIT - 1;
  const EFI_STATUS Status = BootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page);
  const UINTN Size = (UINTN)(WakingCodeEnd - WakingCodeStart);
  if (EFI_ERROR(Status) || Size + kStackBytes > EFI_PAGE_SIZE || Page % EFI_PAGE_SIZE != 0 || Page + EFI_PAGE_SIZE > WAKING_CODE_ADDRESS_LIMIT) {
    return 0;
  }
  UINT8 *Code = reinterpret_cast<UINT8 *>((UINTN)Page);  // NOLINT(performance-no-int-to-ptr)
  for (UINTN Index = 0; Index < Size; ++Index) {
    Code[Index] = WakingCodeStart[Index];
  }
  const UINT8 *Fields = reinterpret_cast<const UINT8 *>(Parameters);
  const UINTN At = (UINTN)(WakingCodeParameters - WakingCodeStart);
  for (UINTN Index = 0; Index < sizeof(*Parameters); ++Index) {
    Code[At + Index] = Fields[Index];
  }
  return (UINT32)Page;
}

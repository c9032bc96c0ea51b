// Fixed addresses and ports of the emulated Q35 machine as the stand-in PEI platform uses them.
// Plain literals: the assembly parts use them too.
#ifndef PLATFORM_Q35_Q35LAYOUT_H_
#define PLATFORM_Q35_Q35LAYOUT_H_

#include "PiBaseTypes.h"

// ROM: 128 KiB ending at 4 GiB. A firmware volume lies at its start, the stand-in in the top 64 KiB;
// the volume's own header says how much of the flash before the stand-in it takes.
#define Q35_ROM_BASE 0xFFFE0000
#define Q35_FV_BASE Q35_ROM_BASE
#define Q35_FV_MAX_SIZE 0x10000
#define Q35_STANDIN_BASE 0xFFFF0000

// RAM, all below 0x9F000. The mailbox and the kept state survive S3 (RAM is kept); the
// stand-in's zeroed data starts at 0x10000; the module's stack is painted before each call.
#define Q35_SMM_MAILBOX 0x00000600
#define Q35_KEPT_STATE 0x00000700
#define Q35_SMM_STACK_TOP 0x00008000
#define Q35_MODULE_STACK_BOTTOM 0x00060000
#define Q35_MODULE_STACK_TOP 0x00070000

// SMM: default SMBASE 0x30000, entry at SMBASE + 0x8000.
#define Q35_SMM_ENTRY 0x00038000

// I/O ports.
#define Q35_DEBUG_CONSOLE_PORT 0xE9
#define Q35_DEBUG_EXIT_PORT 0xF4
#define Q35_RTC_INDEX_PORT 0x70
#define Q35_RTC_DATA_PORT 0x71
#define Q35_RTC_SHUTDOWN_STATUS 0x0F
#define Q35_RTC_SHUTDOWN_S3_WAKE 0xFE
#define Q35_PM_BASE 0x0600  // ICH9 ACPI I/O block, as the stand-in programs it

// The SMM handler and the stand-in share this block; the handler's assembly uses the offsets.
typedef struct {
  UINT32 SmiCount;
  UINT32 LastCommand;
  UINT32 Restored;
  UINT32 Ignored;
  UINT8 SavedNonce[16];
  UINT8 LiveNonce[16];
} Q35_SMM_MAILBOX_BLOCK;

static_assert(__builtin_offsetof(Q35_SMM_MAILBOX_BLOCK, SavedNonce) == 0x10, "handler offsets");
static_assert(__builtin_offsetof(Q35_SMM_MAILBOX_BLOCK, LiveNonce) == 0x20, "handler offsets");

#endif  // PLATFORM_Q35_Q35LAYOUT_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fixed addresses and ports of the emulated Q35 machine as the stand-in PEI platform uses them.
// Plain literals: the assembly parts use them too.
#ifndef PLATFORM_Q35_Q35LAYOUT_H_
#define PLATFORM_Q35_Q35LAYOUT_H_

#include "PiBaseTypes.h"

// ROM: it ends at 4 GiB and the stand-in fills its top 64 KiB; a firmware volume lies below the
// stand-in, where the volume was built to run. make_rom.py writes that address into the flash map and
// makes the ROM reach down to it (QEMU maps a ROM of whole 64 KiB blocks); the lowest place is 16 MiB
// below 4 GiB, clear of the APICs. The volume's own header says how much of the room it takes.
#define Q35_ROM_LOWEST_BASE 0xFF000000
#define Q35_STANDIN_BASE 0xFFFF0000

// The flash map: 8 bytes of the stand-in's 64 KiB, below the reset vector, that the stand-in's link
// leaves zero and make_rom.py fills in.
#define Q35_FLASH_MAP_ADDRESS 0xFFFFFFE0
#define Q35_FLASH_MAP_SIGNATURE 0x4D465154  // "TQFM"
typedef struct {
  UINT32 Signature;
  UINT32 VolumeBase;  // where the firmware volume starts: from Q35_ROM_LOWEST_BASE, below the stand-in
} Q35_FLASH_MAP;

static_assert(sizeof(Q35_FLASH_MAP) == 8, "make_rom.py writes the map as two words");
static_assert(__builtin_offsetof(Q35_FLASH_MAP, VolumeBase) == 4, "make_rom.py writes the map as two words");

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

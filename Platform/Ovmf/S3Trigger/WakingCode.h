// SPDX-License-Identifier: BSD-2-Clause-Patent
// The OS waking vector the trigger installs: real-mode code in one page of ACPI NVS memory below 1 MiB
// (memory an OS keeps across S3). On every wake it marks the wake in QEMU's APM trace, reports what the
// nonce page holds (its restore count and the nonce's fingerprint) and wipes the page, as the state the
// nonce stands for is lost in S3, and clears WAK_STS, as an OS does once it has resumed; then it reports the page as
// the wake leaves it and enters S3 again, or, after the last wake, ends the machine through isa-debug-exit, as an
// OS would have taken over there. Asked to, it misbehaves on every wake as a careless or hostile OS might
// (OVMF_OS_* in OvmfEvidence.h): more 0xFB writes, a storm of them, WAK_STS left set, an 0xFB at run time, or an
// 0xFB left on the port with APM SMIs off before the next suspend.
#ifndef PLATFORM_OVMF_S3TRIGGER_WAKINGCODE_H_
#define PLATFORM_OVMF_S3TRIGGER_WAKINGCODE_H_

#include "Ovmf/Uefi/UefiSystemTable.h"

// A real-mode vector must lie below 1 MiB.
#define WAKING_CODE_ADDRESS_LIMIT 0x100000u

// What the trigger tells the code, at these offsets of its parameter block (the assembly uses the same
// numbers).
#define WAKING_WAKES_WANTED 0
#define WAKING_WAKES 4
#define WAKING_NONCE_PAGE_SEGMENT 8
#define WAKING_PM1A_CONTROL_PORT 10
#define WAKING_SLEEP_CONTROL 12
#define WAKING_PM1A_STATUS_PORT 14
#define WAKING_SMI_ENABLE_PORT 16
#define WAKING_MISBEHAVIOUR 18
#define WAKING_PARAMETERS_SIZE 20

typedef struct {
  UINT32 WakesWanted;       // how many wakes before the run ends (at least 1)
  UINT32 Wakes;             // counted by the code itself; 0 at the cold boot
  UINT16 NoncePageSegment;  // the nonce page's address >> 4; 0: no nonce page
  UINT16 Pm1aControlPort;
  UINT16 SleepControl;      // SLP_TYP | SLP_EN, put into PM1a control in place of its SLP_TYP bits
  UINT16 Pm1aStatusPort;    // PM1a status (the event block's first register), where WAK_STS is cleared
  UINT16 SmiEnablePort;     // the chipset's SMI_EN, where APMC_EN is switched off for a stale 0xFB
  UINT16 Misbehaviour;      // a sum of OVMF_OS_* values; 0: the code behaves as a careful OS
} WAKING_CODE_PARAMETERS;

static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, WakesWanted) == WAKING_WAKES_WANTED, "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, Wakes) == WAKING_WAKES, "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, NoncePageSegment) == WAKING_NONCE_PAGE_SEGMENT,
              "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, Pm1aControlPort) == WAKING_PM1A_CONTROL_PORT,
              "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, SleepControl) == WAKING_SLEEP_CONTROL,
              "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, Pm1aStatusPort) == WAKING_PM1A_STATUS_PORT,
              "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, SmiEnablePort) == WAKING_SMI_ENABLE_PORT,
              "waking code layout");
static_assert(__builtin_offsetof(WAKING_CODE_PARAMETERS, Misbehaviour) == WAKING_MISBEHAVIOUR, "waking code layout");
static_assert(sizeof(WAKING_CODE_PARAMETERS) == WAKING_PARAMETERS_SIZE, "waking code layout");

extern "C" {
// Copies the code and its parameters into one page of ACPI NVS memory below 1 MiB. Returns the page's
// address (the real-mode vector: CS = address >> 4, IP = 0), or 0 when no such page could be allocated.
UINT32 PlaceWakingCode(const EFI_BOOT_SERVICES *BootServices, const WAKING_CODE_PARAMETERS *Parameters);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_WAKINGCODE_H_

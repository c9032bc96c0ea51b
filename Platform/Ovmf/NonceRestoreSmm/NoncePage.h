// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce page: one 4 KiB page of reserved memory below 1 MiB, outside SMRAM, that the nonce-restore
// SMM driver fills at the cold boot and again once per wake, and that the OS side finds in the UEFI
// configuration table under NONCE_RESTORE_SMM_GUID. The OS side may read and wipe it; SMM writes the whole
// record each time and never reads it. Shared by the driver, the S3 trigger and its waking code.
#ifndef PLATFORM_OVMF_NONCERESTORESMM_NONCEPAGE_H_
#define PLATFORM_OVMF_NONCERESTORESMM_NONCEPAGE_H_

#include "PiBaseTypes.h"

// The driver's one GUID: the name of its firmware file and the configuration table's GUID, so an
// integrator finds the page under the name of the driver that owns it. The packaging reads this macro.
#define NONCE_RESTORE_SMM_GUID \
  { 0x53C882D2, 0x6539, 0x454C, { 0x92, 0xDD, 0xF8, 0xD5, 0x16, 0x2F, 0x85, 0x21 } }

#define NONCE_SIZE 16u
#define NONCE_PAGE_SIGNATURE 0x504E4E54u  // "TNNP", little-endian
#define NONCE_PAGE_BYTES 0x1000u
// The page lies below 1 MiB so that a real-mode waking vector can read it.
#define NONCE_PAGE_ADDRESS_LIMIT 0x100000u
// Where the driver takes it: below the slot directly under 640 KiB (0x9F000-0x9FFFF), which legacy EBDAs and
// other firmware components take for their own. The page ends at or below this.
#define NONCE_PAGE_ALLOCATION_END 0x9F000u
// RestoreCount stops here rather than wrap to the cold boot's 0.
#define NONCE_RESTORE_COUNT_LIMIT 0xFFFFFFFFu

// Where the nonce came from, as the page tells the OS. Only RDRAND is unpredictable; the other three are
// the time-stamp counter, mixed, and say why RDRAND was not used.
typedef enum : UINT32 {
  NonceFromRdrand = 1,
  NonceFromCounterNoRdrand = 2,      // CPUID reports no RDRAND
  NonceFromCounterRdrandFailed = 3,  // RDRAND gave no value for a word in ten tries
  NonceFromCounterRdrandStuck = 4,   // RDRAND gave the same value for every word
} NONCE_SOURCE;

// At offset 0 of the page; the rest of the page is zero at the cold boot.
typedef struct {
  UINT32 Signature;     // NONCE_PAGE_SIGNATURE
  UINT32 Length;        // sizeof(NONCE_PAGE): the record's size
  UINT32 RestoreCount;  // restores since the cold boot: 0 at the cold boot, then one per wake, at most the limit
  UINT32 NonceSource;   // a NONCE_SOURCE
  UINT8 Nonce[NONCE_SIZE];
} NONCE_PAGE;

static_assert(sizeof(NONCE_PAGE) == 32, "nonce page layout");
static_assert(__builtin_offsetof(NONCE_PAGE, RestoreCount) == 8, "nonce page layout");
static_assert(__builtin_offsetof(NONCE_PAGE, NonceSource) == 12, "nonce page layout");
static_assert(__builtin_offsetof(NONCE_PAGE, Nonce) == 16, "nonce page layout");
static_assert(sizeof(NONCE_SOURCE) == 4, "nonce page layout");

#endif  // PLATFORM_OVMF_NONCERESTORESMM_NONCEPAGE_H_

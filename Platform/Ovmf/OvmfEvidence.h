// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the guest-side programs of the OVMF cycle show to the host, and where: the ports of the
// emulated devices and the fixed values written there. The host driver reads these definitions
// from this file, so both sides name each value once. Plain #defines of a number or a string only: the
// driver parses them.
#ifndef PLATFORM_OVMF_OVMFEVIDENCE_H_
#define PLATFORM_OVMF_OVMFEVIDENCE_H_

// isa-debugcon ports. The listener's port carries only rendered debug records and its own lines;
// the trigger has a port of its own so the two texts never interleave.
#define OVMF_LISTENER_DEBUG_PORT 0xE9
#define OVMF_TRIGGER_DEBUG_PORT 0x402
// The nonce-restore SMM driver's lines: a port of its own, since an SMI can come in the middle of a
// trigger's line.
#define OVMF_SMM_DEBUG_PORT 0x403

// isa-debug-exit: a byte V written here ends QEMU with exit status (V << 1) | 1.
#define OVMF_DEBUG_EXIT_PORT 0xF4
// The waking stub's byte: an OS would have resumed (exit status 91).
#define OVMF_EXIT_OS_RESUMED 0x2D
// The trigger could not set up S3 (exit status 93); its port says why.
#define OVMF_EXIT_TRIGGER_FAILED 0x2E

// The APM status port: a plain data register (no SMI), which QEMU's APM trace shows. The trigger
// marks there the moment it enters S3, and the waking stub the moment the OS would resume, so the
// trace itself shows which SMI commands came on which side of the wake.
#define OVMF_APM_STATUS_PORT 0xB3
#define OVMF_SUSPEND_MARKER 0xC3
#define OVMF_WAKE_MARKER 0xA5
// The Linux OS side's decode attacks (tarnvale.decode_attacks=1): it marks each one's start, before it switches
// the PM block's decode off or moves it, and its end, once the decode is back, so that the trace shows what was
// written to the PM block in between.
// At the cold boot and after every wake: ACPI_EN off, then PMBASE at each place below.
#define OVMF_DECODE_ATTACKS 4
#define OVMF_DECODE_ATTACK_MARKER 0x3C
#define OVMF_DECODE_RESTORED_MARKER 0x96
// Where the attacks move the PM block (PMBASE): far away, low, and right next to its own place.
#define OVMF_DECODE_ATTACK_PMBASE_1 0xE000
#define OVMF_DECODE_ATTACK_PMBASE_2 0x1000
#define OVMF_DECODE_ATTACK_PMBASE_3 0x680

// The fw_cfg file that tells the S3 trigger how many wakes the run goes through (1 when absent).
#define OVMF_WAKES_FW_CFG_FILE "opt/tarnvale/wakes"
// The fw_cfg file that, set to 1, has the S3 trigger write 0xFB to the APM control port on the cold boot, as
// a careless OS might: the SMM driver must restore nothing then.
#define OVMF_COLD_BOOT_FB_FW_CFG_FILE "opt/tarnvale/cold-boot-fb"
// The fw_cfg file that, set to a sum of the OVMF_OS_ values below, has the waking code behave as a careless or
// hostile OS might on every wake; SMM must still restore exactly once per wake.
#define OVMF_OS_MISBEHAVIOUR_FW_CFG_FILE "opt/tarnvale/os-misbehaviour"
// More writes of 0xFB after the wake's restore, before WAK_STS is cleared.
#define OVMF_OS_EXTRA_FB 0x1
#define OVMF_OS_EXTRA_FB_WRITES 2
// Before every further suspend, 0xFB written with APMC_EN off (no SMI), left on the port for the next SMI.
#define OVMF_OS_STALE_FB 0x2
// A storm of 0xFB writes after the wake's restore, before WAK_STS is cleared.
#define OVMF_OS_FB_STORM 0x4
#define OVMF_OS_FB_STORM_WRITES 64
// WAK_STS never cleared.
#define OVMF_OS_KEEPS_WAK_STS 0x8
// One 0xFB at run time, after the point where an OS clears WAK_STS.
#define OVMF_OS_RUNTIME_FB 0x10
#define OVMF_OS_MISBEHAVIOUR_ALL 0x1F

// The most wakes a run may ask for: about a day of wakes at two seconds each.
#define OVMF_WAKES_LIMIT 50000

#endif  // PLATFORM_OVMF_OVMFEVIDENCE_H_

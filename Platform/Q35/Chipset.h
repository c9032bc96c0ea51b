// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated ICH9 and RTC as the stand-in needs them: wake detection, software SMIs, S3, exit.
#ifndef PLATFORM_Q35_CHIPSET_H_
#define PLATFORM_Q35_CHIPSET_H_

#include "PiBaseTypes.h"

// Reads and clears the RTC shutdown-status byte; TRUE when it marks a wake from S3.
BOOLEAN ConsumeS3WakeMark(VOID);
// Sets the PM I/O base, turns ACPI decoding on and enables APM (software) SMIs.
VOID EnableSoftwareSmi(VOID);
// Asks the chipset for S3; returns only if the machine did not suspend.
VOID EnterS3(VOID);
// Ends the emulator through isa-debug-exit; the host sees status (Code << 1) | 1.
[[noreturn]] VOID ExitMachine(UINT8 Code);

#define Q35_EXIT_PASS 0x10u     // host status 33
#define Q35_EXIT_FAIL 0x11u     // host status 35
#define Q35_EXIT_REFUSED 0x12u  // host status 37: the volume, a file or an image was refused

#endif  // PLATFORM_Q35_CHIPSET_H_

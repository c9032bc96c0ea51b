// SPDX-License-Identifier: BSD-2-Clause-Patent
// One suspend and wake, as the OS side goes through it: wipe the page, say "suspend K", mark the suspend on the
// APM status port, arm the RTC if asked, enter S3 through /sys/power/state (which returns after the resume), mark
// the wake, read the page and PM1_STS, write 0xFB at run time if asked and read the page again, say "wake K: ...",
// then run the decode attacks if asked.
// Reaches the machine only through the seams; single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_WAKECYCLE_H_
#define PLATFORM_LINUX_OSSIDE_WAKECYCLE_H_

#include <stdint.h>

#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "OsSideOptions.h"
#include "OsSideSystem.h"

namespace tarnvale::os_side {

inline constexpr char kPowerStatePath[] = "/sys/power/state";
inline constexpr char kWakeAlarmPath[] = "/sys/class/rtc/rtc0/wakealarm";
inline constexpr char kOnlineCpusPath[] = "/sys/devices/system/cpu/online";

struct ColdBootPage {
  bool Found;
  uint64_t Address;
  uint8_t Nonce[NONCE_SIZE];  // as the cold boot found it, to compare byte for byte after every wake
};

// False when the run cannot go on; a line has said why ("suspend K failed: ..." or "failed: ...").
bool RunWake(OsSideSystem &System, const OsSideOptions &Options, const ColdBootPage &Cold, uint16_t Pm1aEventPort,
             uint32_t Wake);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_WAKECYCLE_H_

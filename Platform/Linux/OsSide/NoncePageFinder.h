// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the nonce page the way an OS can, with no address written in: the firmware's system table from the
// kernel's boot_params, its word size from fw_platform_size, the configuration table it names (cross-checked
// against /sys/firmware/efi/config_table), and there the nonce-restore SMM driver's entry; then checks the page's
// place and record, and that the firmware's memory map (/proc/iomem) reserves it, since the OS side will write
// it. Reads those files and physical memory through the seams; single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_NONCEPAGEFINDER_H_
#define PLATFORM_LINUX_OSSIDE_NONCEPAGEFINDER_H_

#include <stdint.h>

#include "NonceRecord.h"
#include "PhysicalMemory.h"
#include "SystemFiles.h"
#include "TextLine.h"

namespace tarnvale::os_side {

inline constexpr char kBootParamsPath[] = "/sys/kernel/boot_params/data";
inline constexpr char kFirmwareWordSizePath[] = "/sys/firmware/efi/fw_platform_size";
inline constexpr char kConfigTablePath[] = "/sys/firmware/efi/config_table";

struct NoncePageLocation {
  bool Found = false;
  uint64_t Address = 0;     // when Found
  NonceRecord Record = {};  // when Found: the record as read at that moment
  TextLine Reason;          // when not Found: why, as the cold boot line says it
};

void FindNoncePage(SystemFiles &Files, PhysicalMemory &Memory, NoncePageLocation *Location);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_NONCEPAGEFINDER_H_

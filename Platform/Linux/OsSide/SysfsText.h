// SPDX-License-Identifier: BSD-2-Clause-Patent
// The kernel's one-value text files: /sys/firmware/efi/fw_platform_size ("32\n"), /sys/firmware/efi/config_table
// ("0x1e9ecb10\n"), /sys/devices/system/cpu/online ("0-3\n"). Pure.
#ifndef PLATFORM_LINUX_OSSIDE_SYSFSTEXT_H_
#define PLATFORM_LINUX_OSSIDE_SYSFSTEXT_H_

#include <stdint.h>

namespace tarnvale::os_side {

// 32 or 64; 0 for anything else.
unsigned ParseFirmwareWordSize(const char *Text);
// "0x" and hex digits, then at most a newline; false for anything else.
bool ParseHexAddress(const char *Text, uint64_t *Address);
// Cuts the trailing newline and spaces off Text, in place.
void TrimLineEnd(char *Text);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_SYSFSTEXT_H_

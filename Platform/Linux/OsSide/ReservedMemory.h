// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whether the firmware's memory map, as the kernel shows it in /proc/iomem, has a range of memory reserved for the
// firmware around the nonce page. The OS side writes the page (it wipes it before every suspend) only then: an
// address from the configuration table that names the kernel's own RAM, or a device, is not written. Pure.
#ifndef PLATFORM_LINUX_OSSIDE_RESERVEDMEMORY_H_
#define PLATFORM_LINUX_OSSIDE_RESERVEDMEMORY_H_

#include <stddef.h>
#include <stdint.h>

namespace tarnvale::os_side {

inline constexpr char kIomemPath[] = "/proc/iomem";
// The name the kernel gives a range the firmware's memory map reserves (EfiReservedMemoryType, e820 type 2).
inline constexpr char kReservedRangeName[] = "Reserved";

// Whether a top-level line of Iomem ("start-end : Reserved", hexadecimal, end inclusive) holds every byte of
// [Address, Address + Bytes). Nested lines (indented) are parts of a range, not the firmware's map.
bool IomemReserves(const char *Iomem, uint64_t Address, uint64_t Bytes);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_RESERVEDMEMORY_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// A line as the program writes it to /dev/kmsg: "<14>tarnvale-os: TEXT\n" (user facility, info), so that the
// kernel puts it on the serial console in its own order. Pure.
#ifndef PLATFORM_LINUX_OSSIDE_KERNELLOGLINE_H_
#define PLATFORM_LINUX_OSSIDE_KERNELLOGLINE_H_

#include <stddef.h>

namespace tarnvale::os_side {

inline constexpr char kLineTag[] = "tarnvale-os: ";
inline constexpr char kKernelLogPriority[] = "<14>";  // LOG_USER | LOG_INFO

// The framed line in Buffer (cut to fit, always ending in a newline); its length.
size_t FrameKernelLogLine(const char *Text, char *Buffer, size_t Capacity);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_KERNELLOGLINE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PM1a event block (whose first register is PM1_STS, with WAK_STS) from the FADT's bytes, as
// /sys/firmware/acpi/tables/FACP gives them: X_PM1a_EVT_BLK when the table is long enough to hold it and it is
// a non-zero I/O address, else PM1a_EVT_BLK. Pure.
#ifndef PLATFORM_LINUX_OSSIDE_FADTPM1EVENT_H_
#define PLATFORM_LINUX_OSSIDE_FADTPM1EVENT_H_

#include <stddef.h>
#include <stdint.h>

#include "TextLine.h"

namespace tarnvale::os_side {

inline constexpr char kFadtPath[] = "/sys/firmware/acpi/tables/FACP";

// False with *Reason set when the table is too short for PM1a_EVT_BLK or names no I/O port.
bool FindPm1aEventPort(const uint8_t *Fadt, size_t Length, uint16_t *Port, TextLine *Reason);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_FADTPM1EVENT_H_

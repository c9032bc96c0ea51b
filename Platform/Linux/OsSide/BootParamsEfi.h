// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware's EFI system table address as the kernel's boot_params hold it (efi_info, at offset 0x1C0 of
// /sys/kernel/boot_params/data). Pure: reads only the bytes it is given.
#ifndef PLATFORM_LINUX_OSSIDE_BOOTPARAMSEFI_H_
#define PLATFORM_LINUX_OSSIDE_BOOTPARAMSEFI_H_

#include <stddef.h>
#include <stdint.h>

#include "TextLine.h"

namespace tarnvale::os_side {

inline constexpr size_t kEfiLoaderSignatureOffset = 0x1C0;  // "EL32" or "EL64"
inline constexpr size_t kEfiSystemTableOffset = 0x1C4;      // efi_systab, low 32 bits
inline constexpr size_t kEfiSystemTableHighOffset = 0x1D8;  // efi_systab_hi
inline constexpr size_t kBootParamsEfiEnd = kEfiSystemTableHighOffset + 4;

// The system table's physical address; false with *Reason set when the bytes are too few, the loader
// signature is neither EL32 nor EL64, or the address is 0.
bool ReadBootParamsEfi(const uint8_t *BootParams, size_t Length, uint64_t *SystemTable, TextLine *Reason);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_BOOTPARAMSEFI_H_

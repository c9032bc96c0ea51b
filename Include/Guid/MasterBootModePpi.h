// SPDX-License-Identifier: BSD-2-Clause-Patent
// The master boot mode PPI's GUID: the platform installs it once it has set the boot mode.
#ifndef INCLUDE_GUID_MASTER_BOOT_MODE_PPI_H_
#define INCLUDE_GUID_MASTER_BOOT_MODE_PPI_H_

#define EFI_PEI_MASTER_BOOT_MODE_PPI_GUID \
  { 0x7408D748, 0xFC8C, 0x4EE6, { 0x92, 0x88, 0xC4, 0xBE, 0xC0, 0x92, 0xA4, 0x10 } }

#endif  // INCLUDE_GUID_MASTER_BOOT_MODE_PPI_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ICH9 (Q35) registers this project's platform code touches: the LPC bridge's identity and
// power-management base in PCI configuration space, and the status and SMI enable registers behind it.
// Plain #defines, so that real-mode assembly can use them too.
#ifndef PLATFORM_ICH9_ICH9REGISTERS_H_
#define PLATFORM_ICH9_ICH9REGISTERS_H_

// PCI configuration mechanism #1.
#define PCI_CONFIG_ADDRESS_PORT 0xCF8u
#define PCI_CONFIG_DATA_PORT 0xCFCu
#define PCI_CONFIG_ENABLE 0x80000000u
#define PCI_VENDOR_DEVICE_ID 0x00u  // vendor ID in bits 15:0, device ID in 31:16; all ones where no device answers

// The LPC bridge, PCI 00:1f.0.
#define ICH9_LPC_CONFIG_ADDRESS (PCI_CONFIG_ENABLE | (0x1Fu << 11))
#define ICH9_LPC_VENDOR_ID 0x8086u
#define ICH9_LPC_DEVICE_ID 0x2918u       // what QEMU's q35 shows at 00:1f.0
#define ICH9_LPC_PMBASE 0x40u            // ACPI power-management I/O base
#define ICH9_LPC_PMBASE_IO_SPACE 0x1u    // bit 0: the base is in I/O space
#define ICH9_LPC_PMBASE_MASK 0xFF80u     // bits 15:7 hold the base
#define ICH9_LPC_ACPI_CONTROL 0x44u
#define ICH9_LPC_ACPI_ENABLE 0x80u       // in ACPI_CNTL: decode the power-management I/O block

// Behind PMBASE.
#define ICH9_PM1_STATUS 0x00u            // PM1_STS, 16-bit
#define ICH9_PM1_STATUS_WAKE 0x8000u     // WAK_STS: set by the wake from a sleep state; writing 1 clears it
// PM1_STS bits no ICH9 sets (1-3, 6-7, 9, 12-13): a reading with any of them set, such as the all ones of a port
// nothing decodes, did not come from the register.
#define ICH9_PM1_STATUS_RESERVED 0x32CEu
#define ICH9_PM1_CONTROL 0x04u           // PM1_CNT, 16-bit
#define ICH9_PM1_CONTROL_SCI_ENABLE 0x1u // SCI_EN: the OS (OSPM) owns the fixed hardware (ACPI mode)
#define ICH9_SMI_ENABLE 0x30u            // SMI_EN, 32-bit accesses only
#define ICH9_SMI_ENABLE_GLOBAL 0x1u      // GBL_SMI_EN
#define ICH9_SMI_ENABLE_APMC 0x20u       // APMC_EN: a write to the APM control port raises an SMI

#endif  // PLATFORM_ICH9_ICH9REGISTERS_H_

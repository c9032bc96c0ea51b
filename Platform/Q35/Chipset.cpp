// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Chipset.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccess.h"
#include "PlatformAccessWide.h"
#include "Q35Layout.h"

namespace {

constexpr UINT16 kSmiEnable = Q35_PM_BASE + ICH9_SMI_ENABLE;
constexpr UINT16 kPm1Control = Q35_PM_BASE + ICH9_PM1_CONTROL;
constexpr UINT16 kSleepTypeS3 = 1u << 10;
constexpr UINT16 kSleepEnable = 1u << 13;

// The address port selects a whole dword, so the low two bits are dropped here and the byte
// helpers add them to the data port instead: register 0x45 becomes address 0x44 and data port + 1.
UINT32 PciConfigAddress(UINT8 Register) { return ICH9_LPC_CONFIG_ADDRESS | (Register & 0xFCu); }

VOID PciWrite32(UINT8 Register, UINT32 Value) {
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, PciConfigAddress(Register));
  IoWrite32(PCI_CONFIG_DATA_PORT, Value);
}

UINT8 PciRead8(UINT8 Register) {
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, PciConfigAddress(Register));
  return IoRead8((UINT16)(PCI_CONFIG_DATA_PORT + (Register & 3u)));
}

VOID PciWrite8(UINT8 Register, UINT8 Value) {
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, PciConfigAddress(Register));
  IoWrite8((UINT16)(PCI_CONFIG_DATA_PORT + (Register & 3u)), Value);
}

}  // namespace

// Clears the byte whatever it held, so only the first call after a wake returns TRUE and a later
// restart is not taken for one.
BOOLEAN ConsumeS3WakeMark(VOID) {
  IoWrite8(Q35_RTC_INDEX_PORT, Q35_RTC_SHUTDOWN_STATUS);
  const UINT8 Status = IoRead8(Q35_RTC_DATA_PORT);
  IoWrite8(Q35_RTC_INDEX_PORT, Q35_RTC_SHUTDOWN_STATUS);
  IoWrite8(Q35_RTC_DATA_PORT, 0);
  return Status == Q35_RTC_SHUTDOWN_S3_WAKE ? TRUE : FALSE;
}

// The base must be set and decoding enabled before the last line, because kSmiEnable lies inside
// the block they open. The read-modify-write steps keep the bits already set.
VOID EnableSoftwareSmi(VOID) {
  PciWrite32(ICH9_LPC_PMBASE, Q35_PM_BASE | ICH9_LPC_PMBASE_IO_SPACE);
  PciWrite8(ICH9_LPC_ACPI_CONTROL, (UINT8)(PciRead8(ICH9_LPC_ACPI_CONTROL) | ICH9_LPC_ACPI_ENABLE));
  IoWrite32(kSmiEnable, IoRead32(kSmiEnable) | ICH9_SMI_ENABLE_GLOBAL | ICH9_SMI_ENABLE_APMC);
}

VOID EnterS3(VOID) {
  IoWrite16(kPm1Control, (UINT16)(kSleepTypeS3 | kSleepEnable));
  // The emulator suspends at the write; give it a moment before admitting it did not.
  for (UINT32 Spin = 0; Spin < 100000000u; ++Spin) {
    __asm__ __volatile__("pause");
  }
}

VOID ExitMachine(UINT8 Code) {
  IoWrite8(Q35_DEBUG_EXIT_PORT, Code);
  // Halts with interrupts masked if the port write did not end the emulator. The loop halts again
  // should something such as an NMI wake the processor.
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}

#include "Chipset.h"

#include "PlatformAccess.h"
#include "PortIo.h"
#include "Q35Layout.h"

namespace {

// ICH9 LPC bridge, PCI 00:1f.0.
constexpr UINT32 kLpcBridge = (0u << 16) | (0x1Fu << 11) | (0u << 8);
constexpr UINT8 kLpcPmBase = 0x40;     // PMBASE; bit 0 marks I/O space
constexpr UINT8 kLpcAcpiControl = 0x44;  // bit 7: ACPI decode enable
constexpr UINT16 kSmiEnable = Q35_PM_BASE + 0x30;
constexpr UINT32 kSmiEnableGlobal = 1u << 0;
constexpr UINT32 kSmiEnableApmc = 1u << 5;
constexpr UINT16 kPm1Control = Q35_PM_BASE + 0x04;
constexpr UINT16 kSleepTypeS3 = 1u << 10;
constexpr UINT16 kSleepEnable = 1u << 13;

UINT32 PciConfigAddress(UINT8 Register) { return 0x80000000u | kLpcBridge | (Register & 0xFCu); }

VOID PciWrite32(UINT8 Register, UINT32 Value) {
  IoWrite32(Q35_PCI_CONFIG_ADDRESS, PciConfigAddress(Register));
  IoWrite32(Q35_PCI_CONFIG_DATA, Value);
}

UINT8 PciRead8(UINT8 Register) {
  IoWrite32(Q35_PCI_CONFIG_ADDRESS, PciConfigAddress(Register));
  return IoRead8((UINT16)(Q35_PCI_CONFIG_DATA + (Register & 3u)));
}

VOID PciWrite8(UINT8 Register, UINT8 Value) {
  IoWrite32(Q35_PCI_CONFIG_ADDRESS, PciConfigAddress(Register));
  IoWrite8((UINT16)(Q35_PCI_CONFIG_DATA + (Register & 3u)), Value);
}

}  // namespace

BOOLEAN ConsumeS3WakeMark(VOID) {
  IoWrite8(Q35_RTC_INDEX_PORT, Q35_RTC_SHUTDOWN_STATUS);
  const UINT8 Status = IoRead8(Q35_RTC_DATA_PORT);
  IoWrite8(Q35_RTC_INDEX_PORT, Q35_RTC_SHUTDOWN_STATUS);
  IoWrite8(Q35_RTC_DATA_PORT, 0);
  return Status == Q35_RTC_SHUTDOWN_S3_WAKE ? TRUE : FALSE;
}

VOID EnableSoftwareSmi(VOID) {
  PciWrite32(kLpcPmBase, Q35_PM_BASE | 1u);
  PciWrite8(kLpcAcpiControl, (UINT8)(PciRead8(kLpcAcpiControl) | 0x80u));
  IoWrite32(kSmiEnable, IoRead32(kSmiEnable) | kSmiEnableGlobal | kSmiEnableApmc);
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
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}

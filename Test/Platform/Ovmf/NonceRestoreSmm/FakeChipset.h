// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset the nonce-restore SMM driver talks to, modelled over the recording guest machine: the APM
// control port as a latch that raises an SMI on a write while APMC_EN is set; PCI configuration space with
// the LPC bridge's vendor and device ID, PMBASE and ACPI_CNTL; behind the base PMBASE decodes, while ACPI_EN
// is set, PM1_STS (WAK_STS set by a wake, write-1-to-clear), PM1_CNT and SMI_EN; a port nothing decodes
// reads all ones and takes writes to nowhere, as QEMU's does; and the driver's text port.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_

#include <string>

#include "../GuestPlatformAccess.h"

class FakeChipset {
 public:
  static constexpr UINT16 kPmBase = 0x600;  // where the firmware puts it

  FakeChipset();

  UINT8 ApmLatch = 0x00;
  UINT32 SmiEnable = 0x21;  // GBL_SMI_EN and APMC_EN, as the firmware leaves them
  UINT32 LpcId = 0x29188086;  // device 0x2918, vendor 0x8086: the ICH9 LPC bridge, as QEMU's q35 shows it
  UINT32 PmBaseRegister = kPmBase | 1;  // as the LPC bridge reads: in I/O space
  UINT32 AcpiControl = 0x80;  // ACPI_EN set: the PM block is decoded
  UINT16 Pm1Status = 0x8101;  // WAK_STS set: what the firmware's resume path leaves until the OS clears it
  UINT16 Pm1Control = 0x0000;  // SCI_EN clear: the firmware owns the fixed hardware, as from the wake on
  UINT32 PciAddress = 0x80000010;  // what the interrupted code had selected: another device
  unsigned SmisRaised = 0;  // writes to the APM control port while APMC_EN was set
  tarnvale::test::GuestMachine Machine;

  // Where the power-management registers answer: PMBASE's bits 15:7.
  UINT16 PmBase() const { return static_cast<UINT16>(PmBaseRegister & 0xFF80); }
  // Whether PMBASE's block answers at all: ACPI_EN set and PMBASE in I/O space.
  bool PmDecoded() const { return (AcpiControl & 0x80) != 0 && (PmBaseRegister & 1) != 0; }
  // Whether Port is register Offset of the PM block as decoded now.
  bool IsPm(UINT16 Port, UINT16 Offset) const { return PmDecoded() && Port == PmBase() + Offset; }
  // The guest writes Value to the APM control port; returns whether an SMI followed (APMC_EN set).
  bool WriteApmCommand(UINT8 Value);
  // The machine wakes from S3: the chipset sets WAK_STS.
  void Wake();
  // What the driver wrote on its text port.
  std::string Text() const;
};

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_

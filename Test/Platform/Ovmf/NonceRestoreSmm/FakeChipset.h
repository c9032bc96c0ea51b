// The chipset the nonce-restore SMM driver talks to, modelled over the recording guest machine: the APM
// control port as a latch that raises an SMI on a write while APMC_EN is set, SMI_EN behind a PM base,
// PCI configuration space answering the LPC bridge's PMBASE, PM1_STS with its wake status, and the driver's
// text port.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_

#include <string>

#include "../GuestPlatformAccess.h"

class FakeChipset {
 public:
  static constexpr UINT16 kPmBase = 0x600;

  FakeChipset();

  UINT8 ApmLatch = 0x00;
  UINT32 SmiEnable = 0x21;  // GBL_SMI_EN and APMC_EN, as the firmware leaves them
  UINT32 PmBaseRegister = kPmBase | 1;  // as the LPC bridge reads: in I/O space
  UINT16 Pm1Status = 0x8101;  // WAK_STS set: what the firmware's resume path leaves until the OS clears it
  UINT32 PciAddress = 0x80000010;  // what the interrupted code had selected: another device
  unsigned SmisRaised = 0;  // writes to the APM control port while APMC_EN was set
  tarnvale::test::GuestMachine Machine;

  // The guest writes Value to the APM control port (an SMI follows when APMC_EN is set).
  void WriteApmCommand(UINT8 Value);
  // What the driver wrote on its text port.
  std::string Text() const;
};

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKECHIPSET_H_

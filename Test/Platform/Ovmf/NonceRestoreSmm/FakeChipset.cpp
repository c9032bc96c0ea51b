// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FakeChipset.h"

#include "Ich9/Ich9Registers.h"
#include "Ovmf/OvmfEvidence.h"
#include "TarnvalePeim.h"

FakeChipset::FakeChipset() {
  Machine.AnswerRead = [this](UINT16 Port, unsigned Bits) -> UINT32 {
    if (Port == SW_SMI_COMMAND_PORT && Bits == 8) {
      return ApmLatch;
    }
    if (IsPm(Port, ICH9_SMI_ENABLE) && Bits == 32) {
      return SmiEnable;
    }
    if (IsPm(Port, ICH9_PM1_STATUS) && Bits == 16) {
      return Pm1Status;
    }
    if (IsPm(Port, ICH9_PM1_CONTROL) && Bits == 16) {
      return Pm1Control;
    }
    if (Port == PCI_CONFIG_ADDRESS_PORT && Bits == 32) {
      return PciAddress;
    }
    if (Port == PCI_CONFIG_DATA_PORT && Bits == 32 && PciAddress == (ICH9_LPC_CONFIG_ADDRESS | PCI_VENDOR_DEVICE_ID)) {
      return LpcId;
    }
    if (Port == PCI_CONFIG_DATA_PORT && Bits == 32 && PciAddress == (ICH9_LPC_CONFIG_ADDRESS | ICH9_LPC_PMBASE)) {
      return PmBaseRegister;
    }
    if (Port == PCI_CONFIG_DATA_PORT && Bits == 32 &&
        PciAddress == (ICH9_LPC_CONFIG_ADDRESS | ICH9_LPC_ACPI_CONTROL)) {
      return AcpiControl;
    }
    return Bits == 32 ? ~UINT32{0} : (UINT32{1} << Bits) - 1;
  };
  Machine.OnWrite = [this](UINT16 Port, unsigned Bits, UINT32 Value) {
    if (Port == SW_SMI_COMMAND_PORT && Bits == 8) {
      WriteApmCommand(static_cast<UINT8>(Value));
    } else if (IsPm(Port, ICH9_SMI_ENABLE) && Bits == 32) {
      SmiEnable = Value;
    } else if (IsPm(Port, ICH9_PM1_STATUS) && Bits == 16) {
      Pm1Status = static_cast<UINT16>(Pm1Status & ~Value);  // write-1-to-clear
    } else if (IsPm(Port, ICH9_PM1_CONTROL) && Bits == 16) {
      Pm1Control = static_cast<UINT16>(Value);
    } else if (Port == PCI_CONFIG_ADDRESS_PORT && Bits == 32) {
      PciAddress = Value;
    }
  };
}

bool FakeChipset::WriteApmCommand(UINT8 Value) {
  // The latch takes the value even when no SMI follows, so a later SMI can still find the command
  // there.
  ApmLatch = Value;
  if ((SmiEnable & ICH9_SMI_ENABLE_APMC) == 0) {
    return false;
  }
  ++SmisRaised;
  return true;
}

void FakeChipset::Wake() {
  Pm1Status = static_cast<UINT16>(Pm1Status | ICH9_PM1_STATUS_WAKE);
  Pm1Control = 0;  // the wake resets PM1_CNT: SCI_EN is clear until the OS sets it again
}

std::string FakeChipset::Text() const { return Machine.TextWrittenTo(OVMF_SMM_DEBUG_PORT); }

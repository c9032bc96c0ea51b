#include "ApmCommand.h"

#include "Ich9/Ich9Registers.h"
#include "PlatformAccess.h"
#include "PlatformAccessWide.h"
#include "TarnvalePeim.h"

extern "C" UINT8 ReadApmCommand(VOID) { return IoRead8(SW_SMI_COMMAND_PORT); }

extern "C" VOID ConsumeApmCommand(UINT16 PmBase) {
  const UINT16 SmiEnable = (UINT16)(PmBase + ICH9_SMI_ENABLE);
  const UINT32 Enabled = IoRead32(SmiEnable);
  IoWrite32(SmiEnable, Enabled & ~ICH9_SMI_ENABLE_APMC);
  IoWrite8(SW_SMI_COMMAND_PORT, APM_COMMAND_NONE);
  IoWrite32(SmiEnable, Enabled);
}

extern "C" BOOLEAN WakeInProgress(UINT16 PmBase) {
  return (IoRead16((UINT16)(PmBase + ICH9_PM1_STATUS)) & ICH9_PM1_STATUS_WAKE) != 0 ? TRUE : FALSE;
}

extern "C" UINT16 ReadPmBase(VOID) {
  // The code that SMM interrupted may be between its address write and its data access.
  const UINT32 SavedAddress = IoRead32(PCI_CONFIG_ADDRESS_PORT);
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, ICH9_LPC_CONFIG_ADDRESS | ICH9_LPC_PMBASE);
  const UINT32 PmBase = IoRead32(PCI_CONFIG_DATA_PORT);
  IoWrite32(PCI_CONFIG_ADDRESS_PORT, SavedAddress);
  if ((PmBase & ICH9_LPC_PMBASE_IO_SPACE) == 0) {
    return 0;
  }
  return (UINT16)(PmBase & ICH9_LPC_PMBASE_MASK);
}

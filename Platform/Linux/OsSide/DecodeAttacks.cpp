// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DecodeAttacks.h"

#include <string.h>

#include "FailureLine.h"
#include "Ich9/Ich9Registers.h"
#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "Ovmf/OvmfEvidence.h"
#include "TarnvalePeim.h"
#include "TextLine.h"

namespace tarnvale::os_side {
namespace {

struct DecodeAttack {
  const char *What;
  uint32_t Offset;  // in the bridge's config space
  uint32_t Bytes;   // 1 (ACPI_CNTL) or 4 (PMBASE)
  uint32_t Value;   // for PMBASE: the register; for ACPI_CNTL: the bits kept
};

constexpr DecodeAttack kAttacks[kDecodeAttacks] = {
    {"ACPI_EN off", ICH9_LPC_ACPI_CONTROL, 1, static_cast<uint32_t>(~ICH9_LPC_ACPI_ENABLE & 0xFFu)},
    {"PMBASE at 0xE000", ICH9_LPC_PMBASE, 4, OVMF_DECODE_ATTACK_PMBASE_1 | ICH9_LPC_PMBASE_IO_SPACE},
    {"PMBASE at 0x1000", ICH9_LPC_PMBASE, 4, OVMF_DECODE_ATTACK_PMBASE_2 | ICH9_LPC_PMBASE_IO_SPACE},
    {"PMBASE at 0x680", ICH9_LPC_PMBASE, 4, OVMF_DECODE_ATTACK_PMBASE_3 | ICH9_LPC_PMBASE_IO_SPACE},
};

// One attack; *Untouched says whether the page came through it as it was.
bool Attack(OsSideSystem &System, const DecodeAttack &Attack, uint64_t PageAddress, bool *Untouched) {
  uint8_t Before[NONCE_PAGE_BYTES];
  uint8_t After[NONCE_PAGE_BYTES];
  int Error = System.Memory.Read(PageAddress, Before, sizeof(Before));
  if (Error != 0) {
    return Failed(System, "cannot read the nonce page", Error);
  }
  uint8_t Saved[4] = {};
  Error = System.Files.ReadAt(kLpcBridgeConfigPath, Attack.Offset, Saved, Attack.Bytes);
  if (Error != 0) {
    return Failed(System, "cannot read the LPC bridge's config", Error);
  }
  uint8_t Changed[4] = {};
  for (uint32_t Index = 0; Index < Attack.Bytes; ++Index) {
    Changed[Index] = static_cast<uint8_t>(Attack.Value >> (8 * Index));
  }
  if (Attack.Bytes == 1) {
    Changed[0] = static_cast<uint8_t>(Saved[0] & Attack.Value);
  }
  const char *Step = "cannot change the LPC bridge's decode";
  Error = System.Ports.Write8(OVMF_APM_STATUS_PORT, OVMF_DECODE_ATTACK_MARKER);
  if (Error == 0) {
    Error = System.Files.WriteAt(kLpcBridgeConfigPath, Attack.Offset, Changed, Attack.Bytes);
  }
  if (Error == 0) {
    Step = "cannot write 0xFB to the APM control port";
    Error = System.Ports.Write8(SW_SMI_COMMAND_PORT, SW_SMI_NONCE_RESTORE);
  }
  // Whatever else failed, the decode is put back: the kernel's own ACPI needs it. The first failure is named.
  const int RestoreError = System.Files.WriteAt(kLpcBridgeConfigPath, Attack.Offset, Saved, Attack.Bytes);
  if (Error == 0 && RestoreError != 0) {
    Step = "cannot put the LPC bridge's decode back";
    Error = RestoreError;
  }
  if (Error != 0) {
    return Failed(System, Step, Error);
  }
  Error = System.Ports.Write8(OVMF_APM_STATUS_PORT, OVMF_DECODE_RESTORED_MARKER);
  if (Error == 0) {
    Error = System.Memory.Read(PageAddress, After, sizeof(After));
  }
  if (Error != 0) {
    return Failed(System, "cannot read the nonce page", Error);
  }
  *Untouched = memcmp(Before, After, sizeof(Before)) == 0;
  return true;
}

}  // namespace

bool RunDecodeAttacks(OsSideSystem &System, uint64_t PageAddress, uint32_t When) {
  TextLine Changed;
  uint32_t Untouched = 0;
  for (const DecodeAttack &Each : kAttacks) {
    bool Same = false;
    if (!Attack(System, Each, PageAddress, &Same)) {
      return false;
    }
    if (Same) {
      ++Untouched;
    } else {
      Changed.Add("%s%s", Changed.Text[0] == '\0' ? "" : ", ", Each.What);
    }
  }
  TextLine Line;
  if (When == 0) {
    Line.Add("decode attacks at the cold boot: ");
  } else {
    Line.Add("decode attacks after wake %u: ", When);
  }
  Line.Add("%u of %u left the page untouched", Untouched, kDecodeAttacks);
  if (Untouched != kDecodeAttacks) {
    Line.Add("; changed by %s", Changed.Text);
  }
  System.Log.Line(Line.Text);
  return true;
}

}  // namespace tarnvale::os_side

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WakeCycle.h"

#include <stdio.h>
#include <string.h>

#include "Ovmf/OvmfEvidence.h"
#include "Ovmf/S3Trigger/AcpiTables.h"
#include "DecodeAttacks.h"
#include "FailureLine.h"
#include "OsSideLines.h"
#include "SysfsText.h"
#include "TarnvalePeim.h"

namespace tarnvale::os_side {
namespace {

// Drives one suspend and resume through the seams in OsSideSystem and gathers what it sees into a
// WakeObservation, which WakeLine words for the log. The helpers that can stop the run log their
// own failure and return false, so RunWake can chain them and simply leave. The CPU list is
// different: when it cannot be read, the line says "unknown" and the run goes on.
constexpr size_t kOnlineCpusBytes = 256;

bool Mark(OsSideSystem &System, uint8_t Marker) {
  const int Error = System.Ports.Write8(OVMF_APM_STATUS_PORT, Marker);
  return Error == 0 || Failed(System, "cannot write the APM status port", Error);
}

bool ReadPage(OsSideSystem &System, uint64_t Address, uint8_t *Page) {
  const int Error = System.Memory.Read(Address, Page, NONCE_PAGE_BYTES);
  return Error == 0 || Failed(System, "cannot read the nonce page", Error);
}

bool ArmRtc(OsSideSystem &System, uint32_t Seconds) {
  TextLine Alarm;
  Alarm.Add("+%u", Seconds);
  // The kernel refuses a new alarm while an earlier one is pending, so "0" clears that first. The
  // leading "+" in Alarm makes the number seconds from now.
  int Error = System.Files.Write(kWakeAlarmPath, "0");
  if (Error == 0) {
    Error = System.Files.Write(kWakeAlarmPath, Alarm.Text);
  }
  return Error == 0 || Failed(System, "cannot set the RTC wake alarm", Error);
}

// Enters S3; false (with its line) when the kernel refuses.
bool Suspend(OsSideSystem &System, uint32_t Wake) {
  const int Error = System.Files.Write(kPowerStatePath, "mem");
  if (Error == 0) {
    return true;
  }
  TextLine Line;
  Line.Add("suspend %u failed: %s", Wake, strerror(Error));
  System.Log.Line(Line.Text);
  return false;
}

void ReadOnlineCpus(OsSideSystem &System, char *Text, size_t Capacity) {
  size_t Length = 0;
  if (System.Files.Read(kOnlineCpusPath, Text, Capacity, &Length) != 0) {
    snprintf(Text, Capacity, "unknown");
  }
  TrimLineEnd(Text);
}

}  // namespace

bool RunWake(OsSideSystem &System, const OsSideOptions &Options, const ColdBootPage &Cold, uint16_t Pm1aEventPort,
             uint32_t Wake) {
  uint8_t Page[NONCE_PAGE_BYTES];
  uint8_t AfterFb[NONCE_PAGE_BYTES];
  if (Cold.Found) {
    memset(Page, 0, sizeof(Page));
    const int Error = System.Memory.Write(Cold.Address, Page, sizeof(Page));
    if (Error != 0) {
      return Failed(System, "cannot wipe the nonce page", Error);
    }
  }
  TextLine Line;
  Line.Add("suspend %u", Wake);
  System.Log.Line(Line.Text);
  if (!Mark(System, OVMF_SUSPEND_MARKER) || (Options.RtcWake && !ArmRtc(System, Options.RtcSeconds)) ||
      !Suspend(System, Wake) || !Mark(System, OVMF_WAKE_MARKER)) {
    return false;
  }

  WakeObservation Observation = {Cold.Found, {}, false, false, RuntimeFb::NotWritten, nullptr};
  if (Cold.Found) {
    if (!ReadPage(System, Cold.Address, Page)) {
      return false;
    }
    Observation.Record = ReadNonceRecord(Page);
    Observation.NonceAsAtColdBoot = memcmp(Observation.Record.Nonce, Cold.Nonce, NONCE_SIZE) == 0;
  }
  uint16_t Pm1Status = 0;
  const int Error = System.Ports.Read16(Pm1aEventPort, &Pm1Status);
  if (Error != 0) {
    return Failed(System, "cannot read PM1_STS", Error);
  }
  Observation.WakStsSet = (Pm1Status & ACPI_PM1_STS_WAK) != 0;
  // Without a page there is nothing the run-time 0xFB could be seen to do.
  if (Options.FbAtRuntime && Cold.Found) {
    const int FbError = System.Ports.Write8(SW_SMI_COMMAND_PORT, SW_SMI_NONCE_RESTORE);
    if (FbError != 0) {
      return Failed(System, "cannot write 0xFB to the APM control port", FbError);
    }
    if (!ReadPage(System, Cold.Address, AfterFb)) {
      return false;
    }
    Observation.Fb = memcmp(Page, AfterFb, sizeof(Page)) == 0 ? RuntimeFb::LeftPageUntouched : RuntimeFb::ChangedPage;
  }
  char OnlineCpus[kOnlineCpusBytes];
  ReadOnlineCpus(System, OnlineCpus, sizeof(OnlineCpus));
  Observation.OnlineCpus = OnlineCpus;
  Line.Clear();
  WakeLine(&Line, Wake, Observation);
  System.Log.Line(Line.Text);
  return !(Options.DecodeAttacks && Cold.Found) || RunDecodeAttacks(System, Cold.Address, Wake);
}

}  // namespace tarnvale::os_side

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "OsSideRun.h"

#include <string.h>

#include "DecodeAttacks.h"
#include "FadtPm1Event.h"
#include "NoncePageFinder.h"
#include "OsSideLines.h"
#include "OsSideOptions.h"
#include "ReadSystemFile.h"
#include "WakeCycle.h"

namespace tarnvale::os_side {
namespace {

// Carries a run from its options to its last wake, each step using what the earlier ones found.
// The options and the event port are required, so a failure there is logged through Fail and ends
// the run. A missing nonce page is only reported, and the wakes still take place.
constexpr size_t kCommandLineBytes = 4096;
constexpr size_t kFadtBytes = 1024;

int Fail(OsSideSystem &System, const TextLine &Reason) {
  TextLine Line;
  Line.Add("failed: %s", Reason.Text);
  System.Log.Line(Line.Text);
  return kExitStatusReported;
}

bool ReadOptions(OsSideSystem &System, OsSideOptions *Options, TextLine *Reason) {
  char CommandLine[kCommandLineBytes];
  size_t Length = 0;
  // The && keeps a failed read from being parsed, so Reason comes from the step that failed.
  return ReadSystemFile(System.Files, kCommandLinePath, CommandLine, sizeof(CommandLine), &Length, Reason) &&
         ParseOsSideOptions(CommandLine, Options, Reason);
}

bool ReadPm1aEventPort(OsSideSystem &System, uint16_t *Port, TextLine *Reason) {
  char Fadt[kFadtBytes];
  size_t Length = 0;
  return ReadSystemFile(System.Files, kFadtPath, Fadt, sizeof(Fadt), &Length, Reason) &&
         FindPm1aEventPort(reinterpret_cast<const uint8_t *>(Fadt), Length, Port, Reason);
}

}  // namespace

int RunOsSide(OsSideSystem &System) {
  OsSideOptions Options;
  uint16_t Pm1aEventPort = 0;
  TextLine Reason;
  if (!ReadOptions(System, &Options, &Reason) || !ReadPm1aEventPort(System, &Pm1aEventPort, &Reason)) {
    return Fail(System, Reason);
  }

  NoncePageLocation Location;
  FindNoncePage(System.Files, System.Memory, &Location);
  TextLine Line;
  ColdBootLine(&Line, Location);
  System.Log.Line(Line.Text);
  ColdBootPage Cold = {Location.Found, Location.Address, {}};
  memcpy(Cold.Nonce, Location.Record.Nonce, sizeof(Cold.Nonce));
  // Without a page there is nothing an attack could be seen to change.
  if (Options.DecodeAttacks && Cold.Found && !RunDecodeAttacks(System, Cold.Address, 0)) {
    return kExitStatusReported;
  }

  for (uint32_t Wake = 1; Wake <= Options.Wakes; ++Wake) {
    if (!RunWake(System, Options, Cold, Pm1aEventPort, Wake)) {
      return kExitStatusReported;
    }
  }
  Line.Clear();
  Line.Add("done after %u wakes", Options.Wakes);
  System.Log.Line(Line.Text);
  return 0;
}

}  // namespace tarnvale::os_side

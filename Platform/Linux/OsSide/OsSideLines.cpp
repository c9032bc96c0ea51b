// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "OsSideLines.h"

#include "Ovmf/NonceRestoreSmm/NonceFingerprint.h"

namespace tarnvale::os_side {

// Builds the two evidence lines piece by piece, each Add appending to what the line already holds.
// Both take facts gathered beforehand and print the nonce only as a fingerprint.
void ColdBootLine(TextLine *Line, const NoncePageLocation &Location) {
  if (!Location.Found) {
    Line->Add("cold boot: no nonce page (%s)", Location.Reason.Text);
    return;
  }
  Line->Add("cold boot: nonce page at 0x%08llX, restore count %u, nonce from ",
            static_cast<unsigned long long>(Location.Address), Location.Record.RestoreCount);
  AddNonceSourceName(Line, Location.Record.Source);
  Line->Add(", fingerprint 0x%08X", NonceFingerprint(Location.Record.Nonce));
}

void WakeLine(TextLine *Line, uint32_t Wake, const WakeObservation &Observation) {
  const NonceRecord &Record = Observation.Record;
  Line->Add("wake %u: ", Wake);
  // PageKnown is tested first because Record holds a reading only when a page is known.
  if (!Observation.PageKnown) {
    Line->Add("no nonce page");
  } else if (!NonceRecordWellFormed(Record)) {
    // The raw signature and length are shown in place of the count and fingerprint, which mean
    // nothing in a malformed record.
    Line->Add("no nonce page (signature 0x%08X, length %u)", Record.Signature, Record.Length);
  } else {
    Line->Add("restore count %u, nonce fingerprint 0x%08X, %s", Record.RestoreCount, NonceFingerprint(Record.Nonce),
              Observation.NonceAsAtColdBoot ? "nonce as at the cold boot" : "nonce differs from the cold boot's");
  }
  // The last branch catches every value not named before it, so a new RuntimeFb value would read
  // as "changed the page" until it gets its own branch.
  const char *Fb = Observation.Fb == RuntimeFb::NotWritten          ? "not written"
                   : Observation.Fb == RuntimeFb::LeftPageUntouched ? "left the page untouched"
                                                                    : "changed the page";
  Line->Add(", WAK_STS %s, run-time 0xFB %s, CPUs %s", Observation.WakStsSet ? "set" : "clear", Fb,
            Observation.OnlineCpus);
}

}  // namespace tarnvale::os_side

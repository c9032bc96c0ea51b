// SPDX-License-Identifier: BSD-2-Clause-Patent
// The texts of the program's lines that carry evidence (after the sink's "tarnvale-os: " tag): the cold boot
// line and the wake line, which the host's judge parses. Pure.
#ifndef PLATFORM_LINUX_OSSIDE_OSSIDELINES_H_
#define PLATFORM_LINUX_OSSIDE_OSSIDELINES_H_

#include <stdint.h>

#include "NoncePageFinder.h"
#include "NonceRecord.h"
#include "TextLine.h"

namespace tarnvale::os_side {

// "cold boot: nonce page at 0x0009F000, restore count 0, nonce from RDRAND, fingerprint 0x..." or
// "cold boot: no nonce page (why)".
void ColdBootLine(TextLine *Line, const NoncePageLocation &Location);

// What the run-time 0xFB did to the page.
enum class RuntimeFb { NotWritten, LeftPageUntouched, ChangedPage };

struct WakeObservation {
  bool PageKnown;          // a page was found at the cold boot
  NonceRecord Record;      // as first read after the wake (when PageKnown)
  bool NonceAsAtColdBoot;  // its 16 nonce bytes are the cold boot's
  bool WakStsSet;
  RuntimeFb Fb;
  const char *OnlineCpus;
};

// "wake K: restore count C, nonce fingerprint 0x..., nonce as at the cold boot, WAK_STS clear, run-time 0xFB left
// the page untouched, CPUs 0", with "no nonce page" or "no nonce page (signature ..., length N)" for the first part
// when there is no page or its record is not the page format's.
void WakeLine(TextLine *Line, uint32_t Wake, const WakeObservation &Observation);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_OSSIDELINES_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "NonceRecord.h"

#include <string.h>

#include "LittleEndian.h"

namespace tarnvale::os_side {

// Turns a raw copy of the page into a NonceRecord, then judges it and names its nonce source.
// ReadNonceRecord decodes the integers as little-endian at their layout offsets and copies the
// nonce bytes unchanged, but checks nothing. NonceRecordWellFormed is the test to apply before
// relying on the other fields.
NonceRecord ReadNonceRecord(const uint8_t *Page) {
  NonceRecord Record = {ReadLe32(Page + offsetof(NONCE_PAGE, Signature)),
                        ReadLe32(Page + offsetof(NONCE_PAGE, Length)),
                        ReadLe32(Page + offsetof(NONCE_PAGE, RestoreCount)),
                        ReadLe32(Page + offsetof(NONCE_PAGE, NonceSource)),
                        {}};
  memcpy(Record.Nonce, Page + offsetof(NONCE_PAGE, Nonce), NONCE_SIZE);
  return Record;
}

// The length must match exactly, so a longer layout under the same signature is refused too.
bool NonceRecordWellFormed(const NonceRecord &Record) {
  return Record.Signature == NONCE_PAGE_SIGNATURE && Record.Length == sizeof(NONCE_PAGE);
}

void AddNonceSourceName(TextLine *Line, uint32_t Source) {
  switch (Source) {
    case NonceFromRdrand:
      Line->Add("RDRAND");
      break;
    case NonceFromCounterNoRdrand:
      Line->Add("TSC (no RDRAND)");
      break;
    case NonceFromCounterRdrandFailed:
      Line->Add("TSC (RDRAND failed)");
      break;
    case NonceFromCounterRdrandStuck:
      Line->Add("TSC (RDRAND stuck)");
      break;
    default:
      Line->Add("unknown (%u)", Source);
      break;
  }
}

}  // namespace tarnvale::os_side

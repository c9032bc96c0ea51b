// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce page's record as the OS side reads it out of a copy of the page, and the names of the nonce
// sources the SMM driver records in it (NoncePage.h has the layout and the sources). Pure.
#ifndef PLATFORM_LINUX_OSSIDE_NONCERECORD_H_
#define PLATFORM_LINUX_OSSIDE_NONCERECORD_H_

#include <stddef.h>
#include <stdint.h>

#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "TextLine.h"

namespace tarnvale::os_side {

struct NonceRecord {
  uint32_t Signature;
  uint32_t Length;
  uint32_t RestoreCount;
  uint32_t Source;  // a NONCE_SOURCE
  uint8_t Nonce[NONCE_SIZE];
};

// The record at the start of a NONCE_PAGE_BYTES copy of the page.
NonceRecord ReadNonceRecord(const uint8_t *Page);
// Its signature and length are the page format's.
bool NonceRecordWellFormed(const NonceRecord &Record);
// "RDRAND", "TSC (no RDRAND)", "TSC (RDRAND failed)", "TSC (RDRAND stuck)", or "unknown (N)".
void AddNonceSourceName(TextLine *Line, uint32_t Source);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_NONCERECORD_H_

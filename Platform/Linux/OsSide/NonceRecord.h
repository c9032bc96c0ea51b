// The nonce page's record as the OS side reads it out of a copy of the page (NoncePage.h has the layout), and
// the names of the nonce sources the SMM driver records in it. Pure.
#ifndef PLATFORM_LINUX_OSSIDE_NONCERECORD_H_
#define PLATFORM_LINUX_OSSIDE_NONCERECORD_H_

#include <stddef.h>
#include <stdint.h>

#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "TextLine.h"

namespace tarnvale::os_side {

// The word before the nonce says where the SMM driver took the nonce from.
inline constexpr size_t kNonceSourceOffset = offsetof(NONCE_PAGE, RestoreCount) + sizeof(UINT32);
static_assert(kNonceSourceOffset == 12 && kNonceSourceOffset + sizeof(UINT32) == offsetof(NONCE_PAGE, Nonce),
              "the nonce source is the word at offset 12, just before the nonce");

// The values of that word, as the SMM driver writes them.
enum NonceSourceWord : uint32_t {
  kNonceSourceRdrand = 1,
  kNonceSourceTscNoRdrand = 2,      // the CPU has no RDRAND
  kNonceSourceTscRdrandFailed = 3,  // RDRAND reported failure
  kNonceSourceTscRdrandStuck = 4,   // RDRAND returned the same value over and over
};

struct NonceRecord {
  uint32_t Signature;
  uint32_t Length;
  uint32_t RestoreCount;
  uint32_t Source;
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

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "LowPage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

// Maps one zeroed, writable page at exactly the wanted address, or fails the test. The flag
// refuses to replace an existing mapping; a kernel that does not know it may map elsewhere, and
// that page is given back at once. Only a page mapped here is unmapped by the destructor.
LowPage::LowPage(UINTN Address) : address_(Address) {
  void *Wanted = reinterpret_cast<void *>(address_);
  void *Got = mmap(Wanted, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  mapped_ = Got == Wanted;
  if (!mapped_) {
    if (Got != MAP_FAILED) {
      munmap(Got, 0x1000);
    }
    ADD_FAILURE() << "cannot map a page at 0x" << std::hex << address_;
  }
}

LowPage::~LowPage() {
  if (mapped_) {
    munmap(reinterpret_cast<void *>(address_), 0x1000);
  }
}

volatile UINT8 *LowPage::Bytes() const { return reinterpret_cast<volatile UINT8 *>(address_); }

void LowPage::Fill(UINT8 Byte) const {
  for (unsigned Index = 0; Index < 0x1000; ++Index) {
    Bytes()[Index] = Byte;
  }
}

bool LowPage::Holds(UINT8 Byte, unsigned From) const {
  for (unsigned Index = From; Index < 0x1000; ++Index) {
    if (Bytes()[Index] != Byte) {
      return false;
    }
  }
  return true;
}

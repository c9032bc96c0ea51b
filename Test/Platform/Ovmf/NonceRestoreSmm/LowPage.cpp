#include "LowPage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

LowPage::LowPage() {
  void *Wanted = reinterpret_cast<void *>(kAddress);
  void *Got = mmap(Wanted, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  mapped_ = Got == Wanted;
  if (!mapped_) {
    if (Got != MAP_FAILED) {
      munmap(Got, 0x1000);
    }
    ADD_FAILURE() << "cannot map a page at 0x9F000";
  }
}

LowPage::~LowPage() {
  if (mapped_) {
    munmap(reinterpret_cast<void *>(kAddress), 0x1000);
  }
}

volatile UINT8 *LowPage::Bytes() const { return reinterpret_cast<volatile UINT8 *>(kAddress); }

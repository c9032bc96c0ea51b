// SPDX-License-Identifier: BSD-2-Clause-Patent
// One page of host memory at a fixed address below 1 MiB, where the nonce page lies on the machine; the
// driver refuses any other place. Unmapped when the object goes.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_

#include "PiBaseTypes.h"

class LowPage {
 public:
  static constexpr UINTN kAddress = 0x9D000;  // a page the firmware may give
  static constexpr UINTN kLast = 0x9E000;     // the last page below the EBDA slot under 640 KiB

  explicit LowPage(UINTN Address = kAddress);
  ~LowPage();
  LowPage(const LowPage &) = delete;
  LowPage &operator=(const LowPage &) = delete;

  UINTN Address() const { return address_; }
  volatile UINT8 *Bytes() const;
  // Sets every byte of the page to Byte; whether every byte from From on holds Byte.
  void Fill(UINT8 Byte) const;
  bool Holds(UINT8 Byte, unsigned From = 0) const;

 private:
  UINTN address_;
  bool mapped_ = false;
};

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_

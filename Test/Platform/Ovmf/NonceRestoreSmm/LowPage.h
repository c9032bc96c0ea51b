// One page of host memory at a fixed address below 1 MiB, where the nonce page lies on the machine; the
// driver refuses any other place. Unmapped when the object goes.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_

#include "PiBaseTypes.h"

class LowPage {
 public:
  static constexpr UINTN kAddress = 0x9F000;

  LowPage();
  ~LowPage();
  LowPage(const LowPage &) = delete;
  LowPage &operator=(const LowPage &) = delete;

  UINTN Address() const { return kAddress; }
  volatile UINT8 *Bytes() const;

 private:
  bool mapped_ = false;
};

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_LOWPAGE_H_

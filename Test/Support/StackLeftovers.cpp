// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "StackLeftovers.h"

namespace tarnvale::test {

// Out of line, so the paint lies where the caller's next callee will have its frame; without
// AddressSanitizer's redzones in this frame, so the paint is one unbroken run.
__attribute__((noinline, noclone, no_sanitize("address"))) void LeaveStackLeftovers() {
  std::uint8_t Area[kStackLeftoverDepth];
  // Stores through a volatile pointer: kept, and never turned into a call to memset.
  volatile std::uint8_t *Bytes = Area;
  for (std::size_t Index = 0; Index < kStackLeftoverDepth; ++Index) {
    Bytes[Index] = kStackLeftover;
  }
}

}  // namespace tarnvale::test

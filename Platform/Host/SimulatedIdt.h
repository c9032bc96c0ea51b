// SPDX-License-Identifier: BSD-2-Clause-Patent
// An IDT in host memory whose UINTN just below the base holds the services-table pointer's address.
#ifndef PLATFORM_HOST_SIMULATEDIDT_H_
#define PLATFORM_HOST_SIMULATEDIDT_H_

#include <array>

#include "PiPeiServices.h"
#include "PlatformAccess.h"

namespace tarnvale::host {

class SimulatedIdt {
 public:
  VOID SetServicesTablePointer(const EFI_PEI_SERVICES **TablePointer) {
    Storage_[0] = reinterpret_cast<UINTN>(TablePointer);
  }
  // What SIDT stores; each call counts as one IDT read.
  IA32_DESCRIPTOR Descriptor() {
    ++Reads_;
    IA32_DESCRIPTOR Idtr;
    Idtr.Limit = static_cast<UINT16>(kGateBytes - 1);
    Idtr.Base = reinterpret_cast<UINTN>(&Storage_[1]);
    return Idtr;
  }
  UINTN Reads() const { return Reads_; }

 private:
  static constexpr UINTN kGateBytes = 32 * 8;  // 32 IA-32 gates; none is ever used
  UINTN Reads_ = 0;
  alignas(16) std::array<UINTN, 1 + kGateBytes / sizeof(UINTN)> Storage_{};
};

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_SIMULATEDIDT_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The seam to I/O ports: /dev/port in the guest, a fake on the host. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_IOPORTS_H_
#define PLATFORM_LINUX_OSSIDE_IOPORTS_H_

#include <stdint.h>

namespace tarnvale::os_side {

class IoPorts {
 public:
  // 0, or an errno value.
  virtual int Write8(uint16_t Port, uint8_t Value) = 0;
  // The 16-bit register at Port (low byte first): 0, or an errno value.
  virtual int Read16(uint16_t Port, uint16_t *Value) = 0;

 protected:
  ~IoPorts() = default;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_IOPORTS_H_

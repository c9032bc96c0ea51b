// SPDX-License-Identifier: BSD-2-Clause-Patent
// The seam to physical memory: /dev/mem in the guest, a fake on the host. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_PHYSICALMEMORY_H_
#define PLATFORM_LINUX_OSSIDE_PHYSICALMEMORY_H_

#include <stddef.h>
#include <stdint.h>

namespace tarnvale::os_side {

class PhysicalMemory {
 public:
  // Copies Length bytes at physical Address: 0, or an errno value when any of them cannot be had.
  virtual int Read(uint64_t Address, void *Buffer, size_t Length) = 0;
  // Writes Length bytes at physical Address: 0, or an errno value.
  virtual int Write(uint64_t Address, const void *Buffer, size_t Length) = 0;

 protected:
  ~PhysicalMemory() = default;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_PHYSICALMEMORY_H_

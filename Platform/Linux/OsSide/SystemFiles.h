// SPDX-License-Identifier: BSD-2-Clause-Patent
// The seam to the kernel's files (/proc, /sys): the real ones in the guest, a fake on the host. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_SYSTEMFILES_H_
#define PLATFORM_LINUX_OSSIDE_SYSTEMFILES_H_

#include <stddef.h>
#include <stdint.h>

namespace tarnvale::os_side {

class SystemFiles {
 public:
  // Reads at most Capacity - 1 bytes of Path into Buffer, NUL-terminated, and sets *Length: 0, or an errno value.
  virtual int Read(const char *Path, char *Buffer, size_t Capacity, size_t *Length) = 0;
  // Writes Text to Path in one write, which may block (/sys/power/state returns after the resume): 0, or errno.
  virtual int Write(const char *Path, const char *Text) = 0;
  // Length bytes at Offset of a binary file (a PCI device's config), in one read or one write: 0, or errno.
  virtual int ReadAt(const char *Path, uint64_t Offset, void *Bytes, size_t Length) = 0;
  virtual int WriteAt(const char *Path, uint64_t Offset, const void *Bytes, size_t Length) = 0;

 protected:
  ~SystemFiles() = default;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_SYSTEMFILES_H_

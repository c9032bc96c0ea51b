// SPDX-License-Identifier: BSD-2-Clause-Patent
// Little-endian fields out of a byte buffer the caller has checked is long enough. Touches nothing else.
#ifndef PLATFORM_LINUX_OSSIDE_LITTLEENDIAN_H_
#define PLATFORM_LINUX_OSSIDE_LITTLEENDIAN_H_

#include <stdint.h>

namespace tarnvale::os_side {

inline uint32_t ReadLe32(const uint8_t *Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
         static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
}

inline uint64_t ReadLe64(const uint8_t *Bytes) {
  return static_cast<uint64_t>(ReadLe32(Bytes)) | static_cast<uint64_t>(ReadLe32(Bytes + 4)) << 32;
}

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_LITTLEENDIAN_H_

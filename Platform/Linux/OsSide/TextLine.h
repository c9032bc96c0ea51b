// SPDX-License-Identifier: BSD-2-Clause-Patent
// One line of text being built in a fixed buffer: what does not fit is cut, never written past the end.
// Single-threaded; touches nothing but itself.
#ifndef PLATFORM_LINUX_OSSIDE_TEXTLINE_H_
#define PLATFORM_LINUX_OSSIDE_TEXTLINE_H_

#include <stddef.h>

namespace tarnvale::os_side {

struct TextLine {
  static constexpr size_t kCapacity = 384;  // the longest wake line with a long CPU list fits
  char Text[kCapacity] = {};
  size_t Used = 0;

  // Appends printf-style text.
  void Add(const char *Format, ...) __attribute__((format(printf, 2, 3)));
  void Clear() {
    Used = 0;
    Text[0] = '\0';
  }
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_TEXTLINE_H_

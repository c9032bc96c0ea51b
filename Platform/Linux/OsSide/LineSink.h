// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where the program's lines go: the kernel log in the guest, a list on the host. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_LINESINK_H_
#define PLATFORM_LINUX_OSSIDE_LINESINK_H_

namespace tarnvale::os_side {

class LineSink {
 public:
  // One line, without the "tarnvale-os: " tag or a newline: the sink adds its own framing.
  virtual void Line(const char *Text) = 0;

 protected:
  ~LineSink() = default;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_LINESINK_H_

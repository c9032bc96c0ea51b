// SPDX-License-Identifier: BSD-2-Clause-Patent
// The OVMF guest programs' access functions on the host: every port access is recorded in order,
// reads are answered by the test, and the IDT register reads back what the test set.
#ifndef TEST_PLATFORM_OVMF_GUESTPLATFORMACCESS_H_
#define TEST_PLATFORM_OVMF_GUESTPLATFORMACCESS_H_

#include <functional>
#include <string>
#include <vector>

#include "PlatformAccess.h"

namespace tarnvale::test {

struct GuestAccess {
  enum Kind { Read, Write, WriteBackCaches } What;
  UINT16 Port;
  unsigned Bits;  // 8, 16 or 32
  UINT32 Value;
  bool operator==(const GuestAccess &) const = default;
};

// The machine the access functions reach while it lives; one at a time.
class GuestMachine {
 public:
  GuestMachine();
  ~GuestMachine();
  GuestMachine(const GuestMachine &) = delete;
  GuestMachine &operator=(const GuestMachine &) = delete;

  static GuestMachine &Active();

  std::vector<GuestAccess> Accesses;
  // Answers each port read; by default every bit reads as one, as from no device.
  std::function<UINT32(UINT16 Port, unsigned Bits)> AnswerRead = [](UINT16, unsigned) { return ~UINT32{0}; };
  // Sees each port write after it is recorded, for a test that models what a write does; none by default.
  std::function<void(UINT16 Port, unsigned Bits, UINT32 Value)> OnWrite;
  IA32_DESCRIPTOR Idtr = {};

  // The bytes written to Port, in order, as text.
  std::string TextWrittenTo(UINT16 Port) const;
  // Whether any access but those to Port happened.
  bool TouchedOtherThan(UINT16 Port) const;
};

}  // namespace tarnvale::test

#endif  // TEST_PLATFORM_OVMF_GUESTPLATFORMACCESS_H_

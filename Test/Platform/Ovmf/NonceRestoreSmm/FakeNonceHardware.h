// SPDX-License-Identifier: BSD-2-Clause-Patent
// The nonce hardware steps on the host: CPUID's RDRAND bit, each RDRAND attempt and each counter read
// answered by the test, every call counted. An attempt that fails hands back a value that is no random word
// (as some processors do), so a caller that ignores the carry flag shows it. One at a time.
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKENONCEHARDWARE_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKENONCEHARDWARE_H_

#include <functional>
#include <optional>

#include "PiBaseTypes.h"

class FakeNonceHardware {
 public:
  // What a failed attempt leaves in the destination.
  static constexpr UINT32 kFailedValue = 0xBADBAD00;

  FakeNonceHardware();
  ~FakeNonceHardware();
  FakeNonceHardware(const FakeNonceHardware &) = delete;
  FakeNonceHardware &operator=(const FakeNonceHardware &) = delete;

  static FakeNonceHardware &Active();

  bool HasRdrand = true;
  // Attempt N (from 0) gives a word, or nothing (the carry flag clear).
  std::function<std::optional<UINT32>(unsigned Attempt)> Rdrand = [](unsigned Attempt) {
    return std::optional<UINT32>(0x9E3779B9u * (Attempt + 1));
  };
  // Read N (from 0) of the time-stamp counter.
  std::function<UINT64(unsigned Read)> Counter = [](unsigned Read) { return 0x0000012345678000ull + 37 * Read; };
  unsigned RdrandAttempts = 0;
  unsigned CounterReads = 0;
};

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_FAKENONCEHARDWARE_H_

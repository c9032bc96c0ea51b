// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FakeNonceHardware.h"

#include <cstdio>
#include <cstdlib>

#include "Ovmf/NonceRestoreSmm/NonceHardware.h"

namespace {

// Answers the driver's RDRAND and time-stamp steps from the one live fake, which this pointer
// names. Each call passes its own number, from 0, to the test's function and raises the count, so
// a test can script a sequence and then check how many calls were made. Without a live fake,
// Active aborts.
FakeNonceHardware *gActive = nullptr;

}  // namespace

FakeNonceHardware::FakeNonceHardware() {
  if (gActive != nullptr) {
    std::fprintf(stderr, "nonce hardware: only one at a time\n");
    std::abort();
  }
  gActive = this;
}

FakeNonceHardware::~FakeNonceHardware() { gActive = nullptr; }

FakeNonceHardware &FakeNonceHardware::Active() {
  if (gActive == nullptr) {
    std::fprintf(stderr, "nonce hardware: reached with no fake\n");
    std::abort();
  }
  return *gActive;
}

extern "C" BOOLEAN CpuReportsRdrand(VOID) { return FakeNonceHardware::Active().HasRdrand ? TRUE : FALSE; }

extern "C" BOOLEAN RdrandAttempt(UINT32 *Value) {
  FakeNonceHardware &Fake = FakeNonceHardware::Active();
  // Failed attempts are numbered and counted too.
  const std::optional<UINT32> Word = Fake.Rdrand(Fake.RdrandAttempts++);
  *Value = Word.value_or(FakeNonceHardware::kFailedValue);
  return Word.has_value() ? TRUE : FALSE;
}

extern "C" UINT64 ReadTimeStampCounter(VOID) {
  FakeNonceHardware &Fake = FakeNonceHardware::Active();
  return Fake.Counter(Fake.CounterReads++);
}

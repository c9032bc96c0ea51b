// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <array>

#include "PeiServicesTablePointer.h"
#include "PlatformAccess.h"

namespace {

// A fake IDT: the word below the base is what PeiServicesFromIdt must return.
alignas(16) std::array<UINTN, 9> gIdt{};
UINTN gIdtrReads = 0;

}  // namespace

extern "C" VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  ++gIdtrReads;
  Idtr->Limit = 0x3F;
  Idtr->Base = reinterpret_cast<UINTN>(&gIdt[1]);
}

namespace {

TEST(PeiServicesFromIdt, ReturnsTheWordBelowTheIdtBaseAfresh) {
  const EFI_PEI_SERVICES *TableA = nullptr;
  const EFI_PEI_SERVICES *TableB = nullptr;
  gIdtrReads = 0;
  gIdt[0] = reinterpret_cast<UINTN>(&TableA);
  EXPECT_EQ(PeiServicesFromIdt(), &TableA);
  // Nothing is kept between calls: a moved pointer is seen at once.
  gIdt[0] = reinterpret_cast<UINTN>(&TableB);
  EXPECT_EQ(PeiServicesFromIdt(), &TableB);
  EXPECT_EQ(gIdtrReads, 2u);
  // The gate area itself is never read as the pointer.
  gIdt[1] = 0x1234;
  EXPECT_EQ(PeiServicesFromIdt(), &TableB);
}

}  // namespace

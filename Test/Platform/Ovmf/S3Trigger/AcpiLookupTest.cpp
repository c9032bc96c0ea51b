// SPDX-License-Identifier: BSD-2-Clause-Patent
// The S3 trigger's ACPI lookup over tables whose lengths lie: a length is bounded, with the table's end below
// 4 GiB, before the checksum reads the table.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "Ovmf/S3Trigger/AcpiLookup.h"

namespace {

TEST(AcpiSpanReachable, OnlySpansThatEndBelow4GiBWithinTheLengthLimit) {
  const struct {
    UINT64 Address;
    UINT64 Length;
    BOOLEAN Reachable;
  } Cases[] = {
      {0x7FF00000, 0x24, TRUE},         {0, 0x24, FALSE},                    // address 0 is no table
      {0xFFFFFFDC, 0x24, TRUE},         {0xFFFFFFDD, 0x24, FALSE},           // ends at 4 GiB; one byte past
      {0xFFFFF000, 0x2000, FALSE},      {0x100000000, 1, FALSE},             // wraps; above 4 GiB
      {0x1000, 0x1000000, TRUE},        {0x1000, 0x1000001, FALSE},          // the length limit
      {0x1000, 0xFFFFFFFF, FALSE},      {0xFFFFFFFFFFFFF000ull, 0x2000, FALSE},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(AcpiSpanReachable(Case.Address, Case.Length), Case.Reachable)
        << std::hex << Case.Address << " +" << Case.Length;
  }
}

// An RSDT with one entry, and the table it names, in memory below 4 GiB as on the machine.
class AcpiTablesBelow4GiB : public ::testing::Test {
 protected:
  static constexpr size_t kBytes = 0x2000;

  void SetUp() override {
    int Flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    Flags |= MAP_32BIT;
#endif
    Memory_ = static_cast<UINT8 *>(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, Flags, -1, 0));
    ASSERT_NE(Memory_, MAP_FAILED);
    ASSERT_LT(reinterpret_cast<uintptr_t>(Memory_) + kBytes, 0x100000000ull);
    Root = reinterpret_cast<ACPI_ROOT_POINTER *>(Memory_);
    Rsdt = reinterpret_cast<ACPI_TABLE_HEADER *>(Memory_ + 0x100);
    Fadt = reinterpret_cast<ACPI_TABLE_HEADER *>(Memory_ + 0x1000);
    std::memcpy(Root->Signature, "RSD PTR ", 8);
    Root->RsdtAddress = static_cast<UINT32>(reinterpret_cast<uintptr_t>(Rsdt));
    Seal(Root, ACPI_ROOT_POINTER_V1_SIZE, &Root->Checksum);
    std::memcpy(Rsdt->Signature, "RSDT", 4);
    Rsdt->Length = sizeof(ACPI_TABLE_HEADER) + 4;
    const UINT32 Entry = static_cast<UINT32>(reinterpret_cast<uintptr_t>(Fadt));
    std::memcpy(Memory_ + 0x100 + sizeof(ACPI_TABLE_HEADER), &Entry, 4);
    Seal(Rsdt, Rsdt->Length, &Rsdt->Checksum);
    std::memcpy(Fadt->Signature, "FACP", 4);
  }

  void TearDown() override { munmap(Memory_, kBytes); }

  // Sets *Checksum so that Length bytes from Bytes sum to 0.
  static void Seal(VOID *Bytes, UINT32 Length, UINT8 *Checksum) {
    *Checksum = 0;
    UINT8 Sum = 0;
    for (UINT32 Index = 0; Index < Length; ++Index) {
      Sum = static_cast<UINT8>(Sum + static_cast<const UINT8 *>(Bytes)[Index]);
    }
    *Checksum = static_cast<UINT8>(-Sum);
  }

  UINT8 *Memory_ = nullptr;
  ACPI_ROOT_POINTER *Root = nullptr;
  ACPI_TABLE_HEADER *Rsdt = nullptr;
  ACPI_TABLE_HEADER *Fadt = nullptr;
};

TEST_F(AcpiTablesBelow4GiB, ATableWhoseLengthCheckOutIsFound) {
  Fadt->Length = 0x100;
  Seal(Fadt, Fadt->Length, &Fadt->Checksum);
  EXPECT_EQ(FindAcpiTable(Root, "FACP"), Fadt);
}

TEST_F(AcpiTablesBelow4GiB, ALengthPastTheLimitOrPast4GiBIsRefusedBeforeItIsRead) {
  // Summed, each would read far past the mapping (and past 4 GiB): the test would die of it.
  for (const UINT32 Length : {UINT32{0xFFFFFFFF}, UINT32{0x80000000}, UINT32{ACPI_TABLE_LENGTH_LIMIT + 1}}) {
    Fadt->Length = Length;
    EXPECT_EQ(FindAcpiTable(Root, "FACP"), nullptr) << std::hex << Length;
  }
  Rsdt->Length = 0xFFFFFFF0;  // the RSDT's own length, which also counts its entries
  EXPECT_EQ(FindAcpiTable(Root, "FACP"), nullptr);
}

}  // namespace

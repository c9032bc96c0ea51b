// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's entry point as the SMM core calls it, over the stand-in firmware, the fake chipset and fake
// nonce hardware: the source it hands the setup is the one TakeNonce found, and the handler it registers
// restores that nonce on a wake.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "FakeChipset.h"
#include "FakeFirmware.h"
#include "FakeNonceHardware.h"
#include "LowPage.h"
#include "Ovmf/NonceRestoreSmm/NonceRestoreSmmEntry.h"
#include "Ovmf/NonceRestoreSmm/NoncePage.h"
#include "TarnvalePeim.h"

namespace {

// The driver's state is the entry point's own, somewhere in the test's image: SMRAM is taken to be all of
// memory from 1 MiB up, so that it and the SMM system table lie in it and the page below does not.
constexpr UINT64 kSmramStart = 0x100000;

struct Machine {
  FakeChipset Chipset;
  LowPage Page;
  FakeFirmware Firmware;
  FakeNonceHardware Hardware;

  Machine() { Firmware.Smram = {SmramRange(kSmramStart, 0 - kSmramStart)}; }

  NONCE_PAGE Record() const {
    NONCE_PAGE Record;
    std::memcpy(&Record, reinterpret_cast<const void *>(Page.Address()), sizeof(Record));
    return Record;
  }
};

TEST(NonceRestoreSmmEntry, HandsTheSetupTheSourceTakeNonceFound) {
  const struct {
    const char *What;
    bool HasRdrand;
    std::optional<UINT32> Rdrand;  // every attempt's answer
    UINT32 Source;
    const char *Name;
  } Cases[] = {
      {"RDRAND answers", true, 0x12345678, 1, "RDRAND"},
      {"no RDRAND", false, 0x12345678, 2, "the time-stamp counter (no RDRAND: not unpredictable)"},
      {"RDRAND fails", true, std::nullopt, 3, "the time-stamp counter (RDRAND failed: not unpredictable)"},
      {"RDRAND stuck", true, 0x12345678, 4, "the time-stamp counter (RDRAND output stuck: not unpredictable)"},
  };
  for (const auto &Case : Cases) {
    Machine M;
    M.Hardware.HasRdrand = Case.HasRdrand;
    const bool Stuck = Case.Source == 4;
    M.Hardware.Rdrand = [&Case, Stuck](unsigned Attempt) {
      return Case.Rdrand.has_value() ? std::optional<UINT32>(*Case.Rdrand + (Stuck ? 0 : Attempt)) : std::nullopt;
    };
    ASSERT_EQ(NonceRestoreSmmEntry(nullptr, &M.Firmware.SystemTable), EFI_SUCCESS) << Case.What << M.Chipset.Text();
    EXPECT_EQ(M.Record().NonceSource, Case.Source) << Case.What;
    EXPECT_EQ(M.Chipset.Text().rfind(std::string("[nonce-smm] ready: nonce from ") + Case.Name + ", kept in SMRAM", 0),
              0u)
        << Case.What << ": " << M.Chipset.Text();
  }
}

TEST(NonceRestoreSmmEntry, RegistersAHandlerThatRestoresTheNonceTakenOnAWake) {
  Machine M;
  M.Hardware.Rdrand = [](unsigned Attempt) { return std::optional<UINT32>(0xA0B0C0D0u + Attempt); };
  ASSERT_EQ(NonceRestoreSmmEntry(nullptr, &M.Firmware.SystemTable), EFI_SUCCESS) << M.Chipset.Text();
  ASSERT_EQ(M.Firmware.Handlers.size(), 1u);
  const UINT8 Expected[NONCE_SIZE] = {0xD0, 0xC0, 0xB0, 0xA0, 0xD1, 0xC0, 0xB0, 0xA0,
                                      0xD2, 0xC0, 0xB0, 0xA0, 0xD3, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(M.Record().Nonce, Expected, NONCE_SIZE), 0);

  M.Page.Fill(0);  // the OS side wipes it before it suspends
  M.Chipset.Wake();
  ASSERT_TRUE(M.Chipset.WriteApmCommand(SW_SMI_NONCE_RESTORE));
  EXPECT_EQ(M.Firmware.Handlers[0](nullptr, nullptr, nullptr, nullptr), EFI_WARN_INTERRUPT_SOURCE_QUIESCED);
  EXPECT_EQ(M.Record().RestoreCount, 1u);
  EXPECT_EQ(M.Record().NonceSource, 1u);
  EXPECT_EQ(std::memcmp(M.Record().Nonce, Expected, NONCE_SIZE), 0);
}

TEST(NonceRestoreSmmEntry, ReturnsTheSetupsRefusal) {
  Machine M;
  M.Firmware.HasSmmBase = false;
  EXPECT_EQ(NonceRestoreSmmEntry(nullptr, &M.Firmware.SystemTable), EFI_UNSUPPORTED);
  EXPECT_TRUE(M.Firmware.Handlers.empty());
}

}  // namespace

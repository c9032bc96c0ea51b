// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module against a platform layer of this test's own, written only from the public headers:
// nothing of Platform/ is linked, so no hidden dependency on the simulation can hide here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DebugOutput.h"
#include "PeiServicesTablePointer.h"
#include "PlatformAccess.h"
#include "TarnvalePeim.h"

namespace {

// Runs the module through an S3 resume on a small platform made of this one global state, a
// services table with three entries and the port and IDT functions defined here. The module finds
// the table through gIdt, asks for the boot mode and registers its notify, which the test then
// calls by hand. Port writes, descriptors and debug records collect in gForeign, which is never
// reset, so the counts checked at the end assume a single pass.
struct Foreign {
  UINT8 Cmos[256] = {};
  UINT8 Index = 0x33;
  std::vector<UINT8> ApmWrites;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Notified;
  std::vector<std::vector<UINT8>> Records;
  EFI_BOOT_MODE BootMode = BOOT_ON_S3_RESUME;
} gForeign;

EFI_STATUS EFIAPI ForeignNotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *List) {
  // Keeps the address and not a copy, so the test can check that the module registered its own
  // static descriptor.
  gForeign.Notified.push_back(List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ForeignGetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *Mode) {
  *Mode = gForeign.BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ForeignReportStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE,
                                          UINT32, const EFI_GUID *, const EFI_STATUS_CODE_DATA *Data) {
  // HeaderSize leads to the record behind the header; its bytes are copied here because the block
  // need not outlive the call.
  const UINT8 *Record = reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
  gForeign.Records.emplace_back(Record, Record + Data->Size);
  return EFI_SUCCESS;
}

EFI_PEI_SERVICES MakeServices() {
  EFI_PEI_SERVICES Services{};
  Services.NotifyPpi = ForeignNotifyPpi;
  Services.GetBootMode = ForeignGetBootMode;
  Services.ReportStatusCode = ForeignReportStatusCode;
  return Services;
}

const EFI_PEI_SERVICES gServices = MakeServices();
const EFI_PEI_SERVICES *gServicesPointer = &gServices;
alignas(8) UINTN gIdt[1 + 8] = {reinterpret_cast<UINTN>(&gServicesPointer)};

}  // namespace

extern "C" {
// Port 0x72 returns the selected index, which lets a caller save it before choosing another and
// put it back afterwards.
UINT8 IoRead8(UINT16 Port) { return Port == 0x72 ? gForeign.Index : Port == 0x73 ? gForeign.Cmos[gForeign.Index] : 0xFF; }
UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  if (Port == 0x72) {
    gForeign.Index = Value;
  } else if (Port == 0xB2) {
    gForeign.ApmWrites.push_back(Value);
  }
  return Value;
}
VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  // An IDT limit is the offset of the last valid byte, and slot 0 lies outside the table: with
  // 8-byte words, 72 - 8 - 1 = 63.
  Idtr->Limit = sizeof(gIdt) - sizeof(UINTN) - 1;
  Idtr->Base = reinterpret_cast<UINTN>(&gIdt[1]);
}
}

namespace {

TEST(ForeignPlatform, S3ResumeBootThroughThePublicNamesOnly) {
  // Mode 2 shows both the information message and the error-level message, hence the two records
  // expected below.
  gForeign.Cmos[CMOS_OFFSET_DEBUG_MODE] = 2;
  EXPECT_EQ(PeiServicesFromIdt(), &gServicesPointer);
  EXPECT_EQ(TarnvaleInit(nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gForeign.Notified.size(), 1u);
  const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = gForeign.Notified[0];
  EXPECT_EQ(Descriptor, &NonceRestoreNotifyDescriptor);
  EXPECT_EQ(static_cast<UINT32>(Descriptor->Flags), 0x80000020u);
  // Nothing on this platform announces the end of PEI, so the callback runs only because it is
  // called here.
  EXPECT_EQ(Descriptor->Notify(nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gForeign.ApmWrites, std::vector<UINT8>{0xFB});
  EXPECT_EQ(gForeign.Index, 0x33);  // every CMOS read put the index back

  ASSERT_EQ(gForeign.Records.size(), 2u);
  EXPECT_EQ(gForeign.Records[0].size(), 152u);
  const char *Name = nullptr;
  // The record carries the address of the name, not its characters. It is copied out bytewise
  // because the argument area need not be aligned for a pointer.
  std::memcpy(&Name, gForeign.Records[0].data() + DEBUG_RECORD_ARGUMENTS_OFFSET, sizeof(Name));
  EXPECT_STREQ(Name, "TarnvaleInit");
  EXPECT_STREQ(reinterpret_cast<const char *>(gForeign.Records[1].data() + DEBUG_RECORD_FORMAT_OFFSET),
               "[TN] (PEI) Generating SW SMI for Nonce restoration\n");
}

}  // namespace

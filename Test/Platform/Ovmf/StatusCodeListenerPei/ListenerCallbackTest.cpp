// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../GuestPlatformAccess.h"
#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "HobListBuilder.h"
#include "Ovmf/OvmfEvidence.h"
#include "Ovmf/StatusCodeListenerPei/StatusCodeListenerPei.h"
#include "StatusCodeReport.h"

namespace {

using tarnvale::test::GuestMachine;
using Bytes = std::vector<UINT8>;

// Starts each refusal line; one status code can produce several.
constexpr char kRefused[] = "[listener] debug status code refused: ";
// A module string the records point at; the PEI core below vouches for it or not.
constexpr char kName[] = "TarnvaleInit";

// What the PEI core answers, found as the listener finds it: through the IDT.
struct PeiCore {
  const VOID *HobList = nullptr;  // what GetHobList hands out
  EFI_STATUS HobListStatus = EFI_SUCCESS;
  std::vector<EFI_FV_INFO> Volumes;
  // Shows how often the listener asks for the list while handling a status code.
  size_t HobListCalls = 0;
};
// The service functions get no context argument of their own, so they reach the current test's
// core through this pointer. It is valid from SetUp to TearDown.
PeiCore *gCore = nullptr;

// Hands out the list even when the status is a failure, so a caller that ignores the status would
// use it.
EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, VOID **HobList) {
  ++gCore->HobListCalls;
  *HobList = const_cast<VOID *>(gCore->HobList);
  return gCore->HobListStatus;
}

// The handle is the address of the entry in Volumes, which GetVolumeInfo casts back. Changing the
// vector may make earlier handles dangle.
EFI_STATUS EFIAPI FindNextVolume(const EFI_PEI_SERVICES **, UINTN Instance, EFI_PEI_FV_HANDLE *Volume) {
  if (Instance >= gCore->Volumes.size()) {
    return EFI_NOT_FOUND;
  }
  *Volume = &gCore->Volumes[Instance];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeInfo(EFI_PEI_FV_HANDLE Volume, EFI_FV_INFO *Info) {
  *Info = *static_cast<const EFI_FV_INFO *>(Volume);
  return EFI_SUCCESS;
}

class ListenerCallbackTest : public ::testing::Test {
 protected:
  // Builds the chain the listener follows: the IDT base, the word just below it, the table
  // pointer, the table. The default HOB list vouches for kName, so a test has to replace it to see
  // a string refused.
  void SetUp() override {
    Table_.GetHobList = GetHobList;
    Table_.FfsFindNextVolume = FindNextVolume;
    Table_.FfsGetVolumeInfo = GetVolumeInfo;
    Idt_[0] = reinterpret_cast<UINTN>(&TablePointer_);  // PI keeps the table pointer's address below the IDT
    // The base is the second word, which leaves Idt_[0] directly below it.
    Machine_.Idtr.Base = reinterpret_cast<UINTN>(&Idt_[1]);
    Hobs_.Allocation(reinterpret_cast<UINTN>(kName), sizeof(kName));
    Hobs_.End();
    Core_.HobList = Hobs_.Start();
    gCore = &Core_;
  }
  void TearDown() override { gCore = nullptr; }

  // What the listener writes for one status code; it must answer EFI_SUCCESS and touch no other port.
  std::string Listen(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const Bytes &Block) {
    // Earlier output is dropped so the returned text belongs to this call alone.
    Machine_.Accesses.clear();
    const auto *Data = Block.empty() ? nullptr : reinterpret_cast<const EFI_STATUS_CODE_DATA *>(Block.data());
    // The services argument is null, which leaves the IDT as the way to the PEI core. An empty
    // Block above means a null data pointer, not a block of size zero.
    EXPECT_EQ(ListenerStatusCodeCallback(nullptr, Type, Value, 0, nullptr, Data), EFI_SUCCESS);
    EXPECT_FALSE(Machine_.TouchedOtherThan(OVMF_LISTENER_DEBUG_PORT));
    return Machine_.TextWrittenTo(OVMF_LISTENER_DEBUG_PORT);
  }

  GuestMachine Machine_;
  EFI_PEI_SERVICES Table_ = {};
  const EFI_PEI_SERVICES *TablePointer_ = &Table_;
  UINTN Idt_[2] = {};
  HobListBuilder Hobs_;
  PeiCore Core_;
};

// A debug block as the module sends it: Format, and its pointer arguments' slots (zeros after them).
Bytes Block(const std::string &Format, const std::vector<UINTN> &Slots = {}) {
  // The record size includes the format's terminator: "x\n" takes 3 bytes after the format offset.
  const size_t RecordSize = DEBUG_RECORD_FORMAT_OFFSET + Format.size() + 1;
  Bytes B(sizeof(EFI_STATUS_CODE_DATA) + RecordSize, 0);
  const EFI_STATUS_CODE_DATA Header = {sizeof(EFI_STATUS_CODE_DATA), static_cast<UINT16>(RecordSize),
                                       EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID};
  std::memcpy(B.data(), &Header, sizeof(Header));
  UINT8 *Record = B.data() + sizeof(Header);
  for (size_t Slot = 0; Slot < Slots.size(); ++Slot) {
    // Slots have to fit between the arguments offset and the format offset, as the format is
    // copied last and would overwrite any beyond.
    std::memcpy(Record + DEBUG_RECORD_ARGUMENTS_OFFSET + Slot * sizeof(UINTN), &Slots[Slot], sizeof(UINTN));
  }
  std::memcpy(Record + DEBUG_RECORD_FORMAT_OFFSET, Format.c_str(), Format.size() + 1);
  return B;
}

// Changes the size field and leaves the bytes as they are, so header and content disagree.
Bytes WithRecordSize(Bytes B, UINT16 Size) {
  reinterpret_cast<EFI_STATUS_CODE_DATA *>(B.data())->Size = Size;
  return B;
}

struct ListenCase {
  const char *What;
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  Bytes Data;
  std::string Text;
};

TEST_F(ListenerCallbackTest, PrintsEachRefusalOrTheRenderedRecord) {
  const UINT32 Debug = EFI_DEBUG_CODE;
  const UINT32 Value = DEBUG_STATUS_CODE_VALUE;
  const std::string Blank(511, ' ');
  // Progress and error codes are passed over in silence, while a type whose low byte says debug
  // but has higher bits set is reported. The wrong record size is one short, leaving out the
  // terminator. A call with two faults names both. In the long case each %512d prints a zero slot
  // as 511 blanks and a 0; the text is cut after 511 + 1 + 511 = 1023 characters, just before the
  // second 0, and the truncation mark follows.
  const ListenCase Cases[] = {
      {"a sound record", Debug, Value, Block("%a: entry\n", {reinterpret_cast<UINTN>(kName)}),
       std::string(kName) + ": entry\n"},
      {"a progress code", EFI_PROGRESS_CODE, Value, Block("x\n"), ""},
      {"an error code with severity bits", 0x80000002u, Value, Block("x\n"), ""},
      {"a debug type with severity bits", 0x40000000u | Debug, Value, Block("x\n"),
       std::string(kRefused) + "type is not EFI_DEBUG_CODE\n"},
      {"only the record size wrong", Debug, Value, WithRecordSize(Block("x\n"), DEBUG_RECORD_FORMAT_OFFSET + 2),
       std::string(kRefused) + "record size does not match its format\n"},
      {"no data and another value", Debug, 0x03040000, {},
       std::string(kRefused) + "value is not 0x03050000\n" + kRefused + "no data block\n"},
      {"longer than the listener's text", Debug, Value, Block("%512d%512d%512d\n"),
       Blank + "0" + Blank + "<truncated>\n"},
  };
  for (const ListenCase &C : Cases) {
    EXPECT_EQ(Listen(C.Type, C.Value, C.Data), C.Text) << C.What;
  }
}

// The HOB list vouches for memory on a cold boot; on a resume only the PEI core's volumes do.
TEST_F(ListenerCallbackTest, FollowsStringsOnlyWhereTheHobListOrThePeiVolumesVouch) {
  // The same record is sent three times; what changes in between is who vouches for its string.
  const Bytes Record = Block("%a\n", {reinterpret_cast<UINTN>(kName)});
  EXPECT_EQ(Listen(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Record), std::string(kName) + "\n");
  EXPECT_EQ(Core_.HobListCalls, 1u);

  HobListBuilder Elsewhere;  // what a failing GetHobList left behind must not count
  Elsewhere.Allocation(reinterpret_cast<UINTN>(kName), sizeof(kName));
  Elsewhere.End();
  Core_.HobList = Elsewhere.Start();
  Core_.HobListStatus = EFI_NOT_AVAILABLE_YET;
  // No volumes are set yet, so with the HOB list refused nothing vouches for the string.
  EXPECT_EQ(Listen(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Record).rfind("<unreadable 0x", 0), 0u);

  // GetHobList still fails here, so the string can print only because this volume spans it.
  EFI_FV_INFO Volume = {};
  Volume.FvStart = const_cast<char *>(kName);
  Volume.FvSize = sizeof(kName);
  Core_.Volumes = {Volume};
  EXPECT_EQ(Listen(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Record), std::string(kName) + "\n");
}

}  // namespace

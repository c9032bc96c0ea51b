// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzzes the status-code path: ReportDebugStatusCode with any size (0-65,535) and data, and
// DispatchStatusCode with any type, against a services table whose answers are fuzzed too.
// Input: 2 bytes of size, 4 of type, 1 selecting the service's answer, 1 of flags (bit 0: null
// data, bit 1: error level shown), then data bytes (repeated to the size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "PeiServicesTablePointer.h"
#include "PlatformAccess.h"
#include "StatusCodeReport.h"

namespace {

// Drives ReportDebugStatusCode and DispatchStatusCode with fuzzed sizes, types and service
// answers, and aborts when a result differs from what the input calls for. ReadIdtr leads the code
// under test to a services table whose ReportStatusCode entry is Report, which stores each call in
// gCalls and returns gAnswer. These globals outlive a run, so each input sets gAnswer and
// gDebugMode first and clears gCalls before each of the two calls. Data serves only to compare
// addresses; contents are checked through Block, copied while the call is still running.
struct Call {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  const EFI_GUID *CallerId;
  const EFI_STATUS_CODE_DATA *Data;
  std::vector<uint8_t> Block;
};

std::vector<Call> gCalls;
EFI_STATUS gAnswer = EFI_SUCCESS;
uint8_t gDebugMode = 0;
uint8_t gCmosIndex = 0;
size_t gIdtReads = 0;

EFI_STATUS EFIAPI Report(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                         UINT32 Instance, const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  Call C{Type, Value, Instance, CallerId, Data, {}};
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Data);
  // Data->Size counts only the bytes after the header, so a 5-byte payload makes a 25-byte block.
  C.Block.assign(Bytes, Bytes + sizeof(EFI_STATUS_CODE_DATA) + Data->Size);
  gCalls.push_back(C);
  return gAnswer;
}

EFI_PEI_SERVICES MakeTable() {
  EFI_PEI_SERVICES Table{};
  Table.ReportStatusCode = Report;
  return Table;
}
const EFI_PEI_SERVICES gTable = MakeTable();
const EFI_PEI_SERVICES *gTablePointer = &gTable;
// On x86 the PI specification keeps the services table pointer in the word just below the IDT
// base. ReadIdtr therefore gives slot 1 as the base, and the lookup finds slot 0.
UINTN gIdt[4] = {reinterpret_cast<UINTN>(&gTablePointer)};

const EFI_STATUS kAnswers[] = {EFI_SUCCESS, EFI_NOT_AVAILABLE_YET, EFI_OUT_OF_RESOURCES, EFI_UNSUPPORTED,
                               EFI_DEVICE_ERROR, EFI_NOT_FOUND};

[[noreturn]] void Fail() { std::abort(); }

}  // namespace

extern "C" {
// Port 0x73 yields the debug mode whichever CMOS index is selected, and other ports yield the last
// index written, so a caller can save and restore it.
UINT8 IoRead8(UINT16 Port) { return Port == 0x73 ? gDebugMode : gCmosIndex; }
UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  if (Port == 0x72) {
    gCmosIndex = Value;
  }
  return Value;
}
VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  ++gIdtReads;
  Idtr->Limit = 0;
  Idtr->Base = reinterpret_cast<UINTN>(&gIdt[1]);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  if (Size < 8) {
    return 0;
  }
  // Little-endian: bytes 0xEC 0x01 give 492, the largest size accepted, and 0xED 0x01 give 493,
  // the first one refused.
  const size_t DataSize = Input[0] | (Input[1] << 8);
  EFI_STATUS_CODE_TYPE Type = 0;
  std::memcpy(&Type, Input + 2, 4);
  gAnswer = kAnswers[Input[6] % (sizeof(kAnswers) / sizeof(kAnswers[0]))];
  const bool NullData = (Input[7] & 1) != 0;
  gDebugMode = (Input[7] & 2) != 0 ? 1 : 0;
  std::vector<uint8_t> Data(DataSize);
  for (size_t Index = 0; Index < DataSize; ++Index) {
    // With exactly 8 input bytes there is nothing to repeat, and the test on Size keeps the
    // remainder from dividing by zero.
    Data[Index] = Size > 8 ? Input[8 + Index % (Size - 8)] : 0;
  }
  const EFI_STATUS Expected = gAnswer == EFI_NOT_AVAILABLE_YET ? EFI_SUCCESS : gAnswer;

  gCalls.clear();
  const EFI_STATUS Status = ReportDebugStatusCode(NullData ? nullptr : Data.data(), DataSize);
  if (DataSize > 492) {
    // The refusal's status does not depend on gAnswer, even when the service itself was called
    // with the refusal's message.
    if (Status != EFI_OUT_OF_RESOURCES || gCalls.size() != (gDebugMode == 1 ? 1u : 0u)) {
      Fail();
    }
    if (!gCalls.empty()) {  // only the refusal's own record, never the data
      static const char kRefusal[] = "Status code extended data is too large to be reported!\n";
      const std::vector<uint8_t> &B = gCalls[0].Block;
      // 20 header bytes, 100 record bytes ahead of the text and 56 of text with its terminator
      // make 176, so the text starts at 120.
      if (B.size() != 20 + 100 + sizeof(kRefusal) || std::memcmp(B.data() + 120, kRefusal, sizeof(kRefusal)) != 0) {
        Fail();
      }
    }
  } else {
    if (Status != Expected || gCalls.size() != 1) {
      Fail();
    }
    const Call &C = gCalls[0];
    const EFI_GUID DebugGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;
    EFI_STATUS_CODE_DATA Header;
    std::memcpy(&Header, C.Block.data(), sizeof(Header));
    if (C.Type != EFI_DEBUG_CODE || C.Value != 0x03050000u || C.Instance != 0 ||
        C.CallerId != &gTarnvalePeimCallerIdGuid || Header.HeaderSize != 20 || Header.Size != DataSize ||
        std::memcmp(&Header.Type, &DebugGuid, sizeof(EFI_GUID)) != 0 || C.Block.size() != 20 + DataSize) {
      Fail();
    }
    for (size_t Index = 0; Index < DataSize; ++Index) {
      if (C.Block[20 + Index] != (NullData ? 0 : Data[Index])) {
        Fail();  // the block holds exactly the bytes given, or zeros for null data
      }
    }
  }

  gCalls.clear();
  gIdtReads = 0;
  const EFI_STATUS_CODE_DATA Header = {20, 0, EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID};
  const EFI_GUID Caller = {Type, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Value and instance are derived from the type but differ from it, so mixed-up arguments show:
  // type 0x12345601 goes with value 0xEDCBA9FE and instance 0x2468AC0.
  const EFI_STATUS Dispatched = DispatchStatusCode(Type, ~Type, Type >> 3, &Caller, &Header);
  const uint32_t Low = Type & 0xFF;
  if (Low >= 1 && Low <= 3) {
    if (Dispatched != Expected || gCalls.size() != 1 || gCalls[0].Type != Type || gCalls[0].Value != ~Type ||
        gCalls[0].Instance != Type >> 3 || gCalls[0].CallerId != &Caller || gCalls[0].Data != &Header) {
      Fail();
    }
  } else if (Dispatched != EFI_UNSUPPORTED || !gCalls.empty() || gIdtReads != 0) {
    // A refused type must be turned away before the IDT is read, not merely before the service is
    // called.
    Fail();
  }
  return 0;
}

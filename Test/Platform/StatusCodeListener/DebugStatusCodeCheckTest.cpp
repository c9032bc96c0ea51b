// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "StatusCodeListener/DebugStatusCodeCheck.h"
#include "StatusCodeReport.h"

namespace {

using Bytes = std::vector<UINT8>;

// Also the offset of the record within a block, since the record follows the header directly.
constexpr size_t kHeaderSize = sizeof(EFI_STATUS_CODE_DATA);

// Points into the vector's own storage, so writes change the block in place. Fetch it again after
// a resize, which may move the bytes.
EFI_STATUS_CODE_DATA *Header(Bytes &Block) { return reinterpret_cast<EFI_STATUS_CODE_DATA *>(Block.data()); }

// A block as the module builds it: the header, then a record whose format is Format.
Bytes Block(const std::string &Format) {
  // The size field covers the record alone, without the header, and counts the NUL: "abc" adds
  // four bytes to the format offset.
  const size_t RecordSize = DEBUG_RECORD_FORMAT_OFFSET + Format.size() + 1;
  Bytes B(kHeaderSize + RecordSize, 0);
  *Header(B) = {kHeaderSize, static_cast<UINT16>(RecordSize), EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID};
  std::memcpy(B.data() + kHeaderSize + DEBUG_RECORD_FORMAT_OFFSET, Format.c_str(), Format.size() + 1);
  return B;
}

// The block cut to a record of Size bytes, header included: a read past it is a sanitizer finding.
Bytes Sized(Bytes B, UINT16 Size) {
  // Field and buffer are changed together, so the claimed size always matches the bytes present.
  Header(B)->Size = Size;
  B.resize(kHeaderSize + Size, 0);
  return B;
}

Bytes WithByte(Bytes B, size_t RecordOffset, UINT8 Value) {
  // RecordOffset counts from the start of the record, not of the block, and at() throws if it
  // falls outside.
  B.at(kHeaderSize + RecordOffset) = Value;
  return B;
}

Bytes WithHeaderSize(Bytes B, UINT16 HeaderSize) {
  // Only the field changes; the record stays where it was.
  Header(B)->HeaderSize = HeaderSize;
  return B;
}

Bytes WithGuidBitFlipped(Bytes B) {
  // A single bit in the last byte of the GUID, so a comparison that stops short of all 16 bytes
  // would miss it.
  Header(B)->Type.Data4[7] ^= 1;
  return B;
}

struct CheckCase {
  const char *What;
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  Bytes Data;  // empty: no data block at all
  // The exact mask expected, 0 for a valid call. A missing bit and an extra bit both fail the
  // comparison.
  UINT32 Faults;
};

TEST(CheckDebugStatusCode, NamesEveryBrokenExpectationAndOnlyThose) {
  const UINT32 Debug = EFI_DEBUG_CODE;
  const UINT32 Value = DEBUG_STATUS_CODE_VALUE;
  // The maximum excludes the NUL, so this format plus its terminator fills the largest record
  // accepted, and one more character makes it too long.
  const std::string Longest(DEBUG_FORMAT_MAX_LENGTH, 'x');
  // The first NUL of the format must be the record's last byte. A zero written over the 'b' of
  // "abc" ends the string after one character while the size still covers four, which is a record
  // size fault. Without data, just the type and value can be judged alongside the missing block.
  const CheckCase Cases[] = {
      {"what the module sends", Debug, Value, Block("x\n"), 0},
      {"an empty format", Debug, Value, Block(""), 0},
      {"the longest record (204 bytes)", Debug, Value, Block(Longest), 0},
      {"one byte longer (205)", Debug, Value, Block(Longest + "x"), DEBUG_CODE_FAULT_RECORD_SIZE},
      {"error type", EFI_ERROR_CODE, Value, Block("abc"), DEBUG_CODE_FAULT_TYPE},
      {"debug type with severity bits", 0x80000000u | Debug, Value, Block("abc"), DEBUG_CODE_FAULT_TYPE},
      {"another value", Debug, 0x03040000, Block("abc"), DEBUG_CODE_FAULT_VALUE},
      {"no data", Debug, Value, {}, DEBUG_CODE_FAULT_NO_DATA},
      {"no data, wrong type and value", EFI_ERROR_CODE, 0x03040000, {},
       DEBUG_CODE_FAULT_TYPE | DEBUG_CODE_FAULT_VALUE | DEBUG_CODE_FAULT_NO_DATA},
      {"header size 24", Debug, Value, WithHeaderSize(Block("abc"), 24), DEBUG_CODE_FAULT_HEADER_SIZE},
      {"another data GUID", Debug, Value, WithGuidBitFlipped(Block("abc")), DEBUG_CODE_FAULT_DATA_GUID},
      {"the NUL outside the record", Debug, Value, Sized(Block("abc"), DEBUG_RECORD_FORMAT_OFFSET + 3),
       DEBUG_CODE_FAULT_RECORD_SIZE},
      {"no format byte", Debug, Value, Sized(Block(""), DEBUG_RECORD_FORMAT_OFFSET), DEBUG_CODE_FAULT_RECORD_SIZE},
      {"no record", Debug, Value, Sized(Block(""), 0), DEBUG_CODE_FAULT_RECORD_SIZE},
      {"a NUL at the first format byte", Debug, Value, WithByte(Block("abc"), DEBUG_RECORD_FORMAT_OFFSET, 0),
       DEBUG_CODE_FAULT_RECORD_SIZE},
      {"a NUL at the second format byte", Debug, Value, WithByte(Block("abc"), DEBUG_RECORD_FORMAT_OFFSET + 1, 0),
       DEBUG_CODE_FAULT_RECORD_SIZE},
      {"every header fault at once", EFI_PROGRESS_CODE, 0, WithGuidBitFlipped(WithHeaderSize(Block("a"), 0)),
       DEBUG_CODE_FAULT_TYPE | DEBUG_CODE_FAULT_VALUE | DEBUG_CODE_FAULT_HEADER_SIZE | DEBUG_CODE_FAULT_DATA_GUID},
  };
  for (const CheckCase &C : Cases) {
    // An empty vector's data() need not be null, so the no-data rows pass nullptr explicitly.
    const auto *Data = C.Data.empty() ? nullptr : reinterpret_cast<const EFI_STATUS_CODE_DATA *>(C.Data.data());
    EXPECT_EQ(CheckDebugStatusCode(C.Type, C.Value, Data), C.Faults) << C.What;
  }
  EXPECT_STRNE(DebugStatusCodeFaultText(DEBUG_CODE_FAULT_RECORD_SIZE), "unknown fault");
}

}  // namespace

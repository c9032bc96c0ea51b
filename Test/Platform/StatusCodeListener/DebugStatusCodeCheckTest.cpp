#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DebugOutput.h"
#include "Guid/StatusCodeDataTypeDebug.h"
#include "StatusCodeListener/DebugStatusCodeCheck.h"
#include "StatusCodeReport.h"

namespace {

// A block as the module builds it: the header, then a record whose format is Format.
std::vector<UINT8> Block(const char *Format) {
  const size_t RecordSize = DEBUG_RECORD_FORMAT_OFFSET + std::strlen(Format) + 1;
  std::vector<UINT8> Bytes(sizeof(EFI_STATUS_CODE_DATA) + RecordSize, 0);
  EFI_STATUS_CODE_DATA Header = {20, static_cast<UINT16>(RecordSize), EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID};
  std::memcpy(Bytes.data(), &Header, sizeof(Header));
  std::memcpy(Bytes.data() + 20 + DEBUG_RECORD_FORMAT_OFFSET, Format, std::strlen(Format) + 1);
  return Bytes;
}

const EFI_STATUS_CODE_DATA *Header(const std::vector<UINT8> &Bytes) {
  return reinterpret_cast<const EFI_STATUS_CODE_DATA *>(Bytes.data());
}

EFI_STATUS_CODE_DATA *Header(std::vector<UINT8> &Bytes) {
  return reinterpret_cast<EFI_STATUS_CODE_DATA *>(Bytes.data());
}

TEST(CheckDebugStatusCode, AcceptsWhatTheModuleSends) {
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Block("x\n"))), 0u);
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Block(""))), 0u);
}

TEST(CheckDebugStatusCode, NamesEachBrokenExpectation) {
  std::vector<UINT8> B = Block("abc");
  EXPECT_EQ(CheckDebugStatusCode(EFI_ERROR_CODE, DEBUG_STATUS_CODE_VALUE, Header(B)), DEBUG_CODE_FAULT_TYPE);
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, 0x03040000, Header(B)), DEBUG_CODE_FAULT_VALUE);
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, nullptr), DEBUG_CODE_FAULT_NO_DATA);

  std::vector<UINT8> Wrong = B;
  Header(Wrong)->HeaderSize = 24;
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Wrong)),
            DEBUG_CODE_FAULT_HEADER_SIZE);
  Wrong = B;
  Header(Wrong)->Type.Data4[7] ^= 1;
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Wrong)),
            DEBUG_CODE_FAULT_DATA_GUID);
  Wrong = B;
  Header(Wrong)->Size -= 1;  // the NUL falls outside the record
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Wrong)),
            DEBUG_CODE_FAULT_RECORD_SIZE);
  Wrong = B;
  Wrong[20 + DEBUG_RECORD_FORMAT_OFFSET + 1] = 0;  // an early NUL: size does not match the format
  EXPECT_EQ(CheckDebugStatusCode(EFI_DEBUG_CODE, DEBUG_STATUS_CODE_VALUE, Header(Wrong)),
            DEBUG_CODE_FAULT_RECORD_SIZE);
  EXPECT_STRNE(DebugStatusCodeFaultText(DEBUG_CODE_FAULT_RECORD_SIZE), "unknown fault");
}

}  // namespace

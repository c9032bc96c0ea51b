// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzzes CopyMemory against memmove for any length, offsets and overlap within one buffer.
// Input: 2 bytes of length, a source and a destination offset, then the buffer's contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "StatusCodeReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  constexpr size_t kBuffer = 256;
  if (Size < 4) {
    return 0;
  }
  const size_t From = Data[2] % kBuffer;
  const size_t To = Data[3] % kBuffer;
  const size_t Room = kBuffer - (From > To ? From : To);
  const size_t Length = (Data[0] | (Data[1] << 8)) % (Room + 1);
  std::vector<uint8_t> Actual(kBuffer);
  for (size_t Index = 0; Index < kBuffer; ++Index) {
    Actual[Index] = Size > 4 ? Data[4 + Index % (Size - 4)] : static_cast<uint8_t>(Index);
  }
  std::vector<uint8_t> Expected = Actual;
  std::memmove(Expected.data() + To, Expected.data() + From, Length);
  if (CopyMemory(Actual.data() + To, Actual.data() + From, Length) != Actual.data() + To || Actual != Expected) {
    std::abort();
  }
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzzes the listener's renderer with any record bytes of any size up to 204, through the host
// listener's memory reader: string, GUID and time pointers are followed only into the program's
// read-only segments, so a forged pointer never reaches memory the platform cannot vouch for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HostMemoryReader.h"
#include "StatusCodeListener/DebugRecordRenderer.h"

namespace {

void RenderChecked(const std::vector<uint8_t> &Record, size_t Capacity) {
  const DEBUG_MEMORY_READER Memory = tarnvale::host::HostConstantMemoryReader();
  std::vector<char> Text(Capacity, 'U');
  const DEBUG_RENDER_RESULT Result = RenderDebugRecord(Record.data(), Record.size(), &Memory, Text.data(), Capacity);
  if (Result.Length >= Capacity || Text[Result.Length] != 0 || (Result.Truncated && Result.Length != Capacity - 1)) {
    std::abort();
  }
  std::vector<char> Again(Capacity, 'V');
  const DEBUG_RENDER_RESULT Repeat = RenderDebugRecord(Record.data(), Record.size(), &Memory, Again.data(), Capacity);
  if (Repeat.Length != Result.Length || std::memcmp(Again.data(), Text.data(), Result.Length + 1) != 0) {
    std::abort();  // rendering depends on nothing but the record and constant memory
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Exactly the record's bytes on the heap: ASan sees any read past its end.
  const std::vector<uint8_t> Record(Data, Data + (Size > 204 ? 204 : Size));
  RenderChecked(Record, 1024);
  RenderChecked(Record, 17);
  return 0;
}

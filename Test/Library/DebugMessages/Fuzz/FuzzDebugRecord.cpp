// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzzes the debug-record path: DebugMessage at any level with any format bytes and argument words.
// Input: 4 bytes of level, 2 bytes of format length, the format, then 8-byte argument words.
// Oracle: whether the level is shown in the configured debug mode, and a deliberately simple slot
// counter written here from the record's rules (64-bit host: pointer-sized slots are 8 bytes),
// checked against the one record reported, or its absence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugOutput.h"
#include "PlatformAccess.h"
#include "StatusCodeReport.h"

namespace {

constexpr size_t kWords = 25;  // more than the 24 slots that fit, so every read has a word
constexpr uint8_t kDebugMode = 10;
constexpr uint32_t kModeMask = 0x804041CE;  // the levels debug mode 10 shows, written out here
std::vector<std::vector<uint8_t>> gRecords;
uint8_t gCmosIndex = 0;

struct ExpectedSlot {
  size_t Size;
  size_t Word;
};

// Returns false when the record must be abandoned; fills the slots in the order they are taken.
bool ExpectedSlots(const char *Format, std::vector<ExpectedSlot> *Slots) {
  size_t Used = 0;
  size_t Word = 0;
  auto Take = [&](size_t Size) {
    if (Size == 0) {
      return true;
    }
    if (Used + Size > 96) {
      return false;
    }
    Slots->push_back({Size, Word++});
    Used += Size;
    return true;
  };
  for (size_t I = 0; Format[I] != 0; ++I) {
    if (Format[I] != '%') {
      continue;
    }
    bool Long = false;
    size_t J = I + 1;
    for (;; ++J) {
      const char C = Format[J];
      if (C == '.' || C == '-' || C == '+' || C == ' ' || (C >= '0' && C <= '9')) {
        continue;
      }
      if (C == 'l' || C == 'L') {
        Long = true;
        continue;
      }
      if (C == '*') {
        if (!Take(4)) {
          return false;
        }
        continue;
      }
      break;
    }
    if (Format[J] == 0) {
      --J;
    }
    size_t Size = 0;
    switch (Format[J]) {
      case 'p': Size = 8; break;  // a pointer, or an 'l' value: 8 bytes either way here
      case 'X': case 'x': case 'd': case 'u': Size = Long ? 8 : 4; break;
      case 's': case 'S': case 'a': case 'g': case 't': case 'r': Size = 8; break;
      case 'c': Size = 4; break;
      default: break;
    }
    if (!Take(Size)) {
      return false;
    }
    I = J;
  }
  return true;
}

}  // namespace

extern "C" {
// The status-code side is replaced: each record is kept for the oracle.
EFI_STATUS ReportDebugStatusCode(const VOID *Data, UINTN Size) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  gRecords.emplace_back(Bytes, Bytes + Size);
  return EFI_SUCCESS;
}
// CMOS in debug mode 10: it shows some levels and hides others.
UINT8 IoRead8(UINT16 Port) { return Port == 0x73 ? kDebugMode : gCmosIndex; }
UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  if (Port == 0x72) {
    gCmosIndex = Value;
  }
  return Value;
}
VOID ReadIdtr(IA32_DESCRIPTOR *) { std::abort(); }  // the record path has no business with the IDT
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 6) {
    return 0;
  }
  uint32_t Level = 0;
  std::memcpy(&Level, Data, 4);
  size_t Length = Data[4] | (Data[5] << 8);
  Data += 6;
  Size -= 6;
  if (Length > Size) {
    Length = Size;
  }
  // Exactly the format's bytes and its NUL: ASan sees any read past them.
  std::vector<char> Format(Data, Data + Length);
  Format.push_back(0);
  const size_t Characters = std::strlen(Format.data());
  Format.resize(Characters + 1);
  uint64_t Words[kWords] = {};
  std::memcpy(Words, Data + Length, std::min(sizeof(Words), Size - Length));

  gRecords.clear();
  DebugMessage(Level, Format.data(), Words[0], Words[1], Words[2], Words[3], Words[4], Words[5], Words[6],
               Words[7], Words[8], Words[9], Words[10], Words[11], Words[12], Words[13], Words[14], Words[15],
               Words[16], Words[17], Words[18], Words[19], Words[20], Words[21], Words[22], Words[23], Words[24]);

  std::vector<ExpectedSlot> Slots;
  const bool Fits = ExpectedSlots(Format.data(), &Slots);
  const bool Shown = (Level & kModeMask) != 0;
  if (!Shown || Characters > 103 || !Fits) {
    if (!gRecords.empty()) {
      std::abort();  // reported although hidden, too long or overflowing
    }
    return 0;
  }
  if (gRecords.size() != 1) {
    std::abort();
  }
  const std::vector<uint8_t> &Record = gRecords[0];
  if (Record.size() != 101 + Characters || std::memcmp(Record.data(), &Level, 4) != 0 ||
      std::memcmp(Record.data() + 100, Format.data(), Characters + 1) != 0) {
    std::abort();
  }
  size_t Offset = 4;
  for (const ExpectedSlot &Slot : Slots) {
    if (std::memcmp(Record.data() + Offset, &Words[Slot.Word], Slot.Size) != 0) {
      std::abort();
    }
    Offset += Slot.Size;
  }
  for (; Offset < 100; ++Offset) {
    if (Record[Offset] != 0) {
      std::abort();
    }
  }
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ReservedMemory.h"

#include <string.h>

namespace tarnvale::os_side {
namespace {

// A hexadecimal number at *Text, advancing it; false when there is none or it does not fit 64 bits.
bool ReadHex(const char **Text, uint64_t *Value) {
  const char *At = *Text;
  uint64_t Number = 0;
  size_t Digits = 0;
  for (;; ++At, ++Digits) {
    const char C = *At;
    const int Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
    if (Digit < 0) {
      break;
    }
    if (Digits == 16) {
      return false;
    }
    Number = (Number << 4) | static_cast<uint64_t>(Digit);
  }
  *Text = At;
  *Value = Number;
  return Digits > 0;
}

// Whether one top-level line is "start-end : Reserved" holding the span.
bool LineReserves(const char *Line, const char *End, uint64_t Address, uint64_t Last) {
  uint64_t Start = 0;
  uint64_t Stop = 0;
  const char *At = Line;
  if (!ReadHex(&At, &Start) || *At != '-') {
    return false;
  }
  ++At;
  if (!ReadHex(&At, &Stop) || strncmp(At, " : ", 3) != 0) {
    return false;
  }
  At += 3;
  const size_t NameBytes = sizeof(kReservedRangeName) - 1;
  if (static_cast<size_t>(End - At) != NameBytes || strncmp(At, kReservedRangeName, NameBytes) != 0) {
    return false;
  }
  return Start <= Address && Last <= Stop;
}

}  // namespace

bool IomemReserves(const char *Iomem, uint64_t Address, uint64_t Bytes) {
  if (Bytes == 0 || Address > UINT64_MAX - (Bytes - 1)) {
    return false;
  }
  const uint64_t Last = Address + (Bytes - 1);
  for (const char *Line = Iomem; *Line != '\0';) {
    const char *End = strchr(Line, '\n');
    if (End == nullptr) {
      End = Line + strlen(Line);
    }
    if (*Line != ' ' && LineReserves(Line, End, Address, Last)) {
      return true;
    }
    Line = *End == '\n' ? End + 1 : End;
  }
  return false;
}

}  // namespace tarnvale::os_side

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SysfsText.h"

#include <string.h>

namespace tarnvale::os_side {

// Handles the short text of one-value files by exact match or character by character, with no
// allocation. Both parsers take the text with or without its final newline, so neither needs
// TrimLineEnd first.
void TrimLineEnd(char *Text) {
  size_t Length = strlen(Text);
  while (Length > 0 && (Text[Length - 1] == '\n' || Text[Length - 1] == ' ' || Text[Length - 1] == '\r')) {
    Text[--Length] = '\0';
  }
}

unsigned ParseFirmwareWordSize(const char *Text) {
  if (strcmp(Text, "32\n") == 0 || strcmp(Text, "32") == 0) {
    return 32;
  }
  if (strcmp(Text, "64\n") == 0 || strcmp(Text, "64") == 0) {
    return 64;
  }
  return 0;
}

bool ParseHexAddress(const char *Text, uint64_t *Address) {
  if (Text[0] != '0' || Text[1] != 'x') {
    return false;
  }
  uint64_t Value = 0;
  size_t Digits = 0;
  const char *Cursor = Text + 2;
  for (; *Cursor != '\0' && *Cursor != '\n'; ++Cursor, ++Digits) {
    const char C = *Cursor;
    const int Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10
                    : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
    // Tested before the shift, so a 17th digit, even after leading zeros, is refused rather than
    // pushing high bits out of Value.
    if (Digit < 0 || Digits == 16) {
      return false;
    }
    Value = Value << 4 | static_cast<uint64_t>(Digit);
  }
  // A bare "0x" has no digits, and a newline must come last: "0x1e\n" gives 0x1E, "0x1e\n\n" is
  // refused with *Address untouched.
  if (Digits == 0 || (*Cursor == '\n' && Cursor[1] != '\0')) {
    return false;
  }
  *Address = Value;
  return true;
}

}  // namespace tarnvale::os_side

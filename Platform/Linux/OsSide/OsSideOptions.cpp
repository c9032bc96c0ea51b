// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "OsSideOptions.h"

#include <string.h>

namespace tarnvale::os_side {
namespace {

// Splits the command line at white space and applies each prefixed word to options that start from
// their defaults. Words are passed as pointer and length, because they sit inside the command line
// without terminators of their own. ApplyWord fills Expected before it checks a value, and
// ParseOsSideOptions uses an empty Expected to tell an unknown key from a bad value. The first bad
// word ends the parse, with the words before it already applied.
constexpr char kPrefix[] = "tarnvale.";

bool IsSpace(char Character) {
  return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r';
}

// Decimal digits only, Low..High.
bool ParseNumber(const char *Text, size_t Length, uint32_t Low, uint32_t High, uint32_t *Value) {
  if (Length == 0) {
    return false;
  }
  uint64_t Number = 0;
  for (size_t Index = 0; Index < Length; ++Index) {
    if (Text[Index] < '0' || Text[Index] > '9') {
      return false;
    }
    Number = Number * 10 + static_cast<uint64_t>(Text[Index] - '0');
    // Testing after each digit keeps Number from overflowing however long the text is: with High
    // 3600, "36000" is refused at its fifth digit. Leading zeros are accepted, so "007" gives 7.
    if (Number > High) {
      return false;
    }
  }
  if (Number < Low) {
    return false;
  }
  *Value = static_cast<uint32_t>(Number);
  return true;
}

// Comparing lengths first keeps memcmp inside both texts and keeps "wake" from matching "wakes".
bool Equals(const char *Text, size_t Length, const char *Word) {
  return strlen(Word) == Length && memcmp(Text, Word, Length) == 0;
}

// The option a 0|1 key sets, or null.
bool *FlagOf(const char *Key, size_t KeyLength, OsSideOptions *Options) {
  if (Equals(Key, KeyLength, "fb_at_runtime")) {
    return &Options->FbAtRuntime;
  }
  return Equals(Key, KeyLength, "decode_attacks") ? &Options->DecodeAttacks : nullptr;
}

// One tarnvale.KEY=VALUE word's key and value; false with *Expected saying what the value must be, or left
// empty when the key is not one the program takes.
bool ApplyWord(const char *Key, size_t KeyLength, const char *Value, size_t ValueLength, OsSideOptions *Options,
               TextLine *Expected) {
  uint32_t Number = 0;
  if (Equals(Key, KeyLength, "wakes")) {
    Expected->Add("a number from 1 to %u", kWakesLimit);
    if (!ParseNumber(Value, ValueLength, 1, kWakesLimit, &Number)) {
      return false;
    }
    Options->Wakes = Number;
  } else if (Equals(Key, KeyLength, "wake")) {
    Expected->Add("host or rtc");
    if (!Equals(Value, ValueLength, "host") && !Equals(Value, ValueLength, "rtc")) {
      return false;
    }
    Options->RtcWake = Equals(Value, ValueLength, "rtc");
  } else if (Equals(Key, KeyLength, "rtc_seconds")) {
    Expected->Add("a number from 1 to %u", kRtcSecondsLimit);
    if (!ParseNumber(Value, ValueLength, 1, kRtcSecondsLimit, &Number)) {
      return false;
    }
    Options->RtcSeconds = Number;
  } else if (bool *Flag = FlagOf(Key, KeyLength, Options); Flag != nullptr) {
    Expected->Add("0 or 1");
    if (!Equals(Value, ValueLength, "0") && !Equals(Value, ValueLength, "1")) {
      return false;
    }
    *Flag = Equals(Value, ValueLength, "1");
  } else {
    return false;
  }
  return true;
}

}  // namespace

// A key given twice keeps its last value, as each word simply overwrites the field.
bool ParseOsSideOptions(const char *CommandLine, OsSideOptions *Options, TextLine *Error) {
  *Options = OsSideOptions{};
  const char *Cursor = CommandLine;
  while (*Cursor != '\0') {
    while (IsSpace(*Cursor)) {
      ++Cursor;
    }
    const char *Word = Cursor;
    while (*Cursor != '\0' && !IsSpace(*Cursor)) {
      ++Cursor;
    }
    const size_t Length = static_cast<size_t>(Cursor - Word);
    const size_t PrefixLength = sizeof(kPrefix) - 1;
    // The length test keeps memcmp inside the word. Trailing white space yields a word of length
    // 0, which is skipped here too.
    if (Length < PrefixLength || memcmp(Word, kPrefix, PrefixLength) != 0) {
      continue;
    }
    const char *Key = Word + PrefixLength;
    // The search stops at the end of this word, so an '=' in a later word is not found. The first
    // '=' splits the word.
    const char *Equal = static_cast<const char *>(memchr(Key, '=', static_cast<size_t>(Cursor - Key)));
    TextLine Expected;
    // For "tarnvale.wakes=3" the key length is 5 and the value length 1. A word without '=' never
    // reaches ApplyWord, so even "tarnvale.wakes" is reported as not an option.
    if (Equal == nullptr ||
        !ApplyWord(Key, static_cast<size_t>(Equal - Key), Equal + 1, static_cast<size_t>(Cursor - Equal - 1),
                   Options, &Expected)) {
      Error->Clear();
      if (Expected.Used != 0) {
        Error->Add("%.*s is not %s", static_cast<int>(Length), Word, Expected.Text);
      } else {
        Error->Add("%.*s is not an option of tarnvale-os-side", static_cast<int>(Length), Word);
      }
      return false;
    }
  }
  return true;
}

}  // namespace tarnvale::os_side

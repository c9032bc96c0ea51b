// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SimOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarnvale::sim {
namespace {

// Turns command-line arguments into a SimOptions, and converts EFI statuses from and to text. This
// one table serves both directions: ParseStatus tries the names before it tries a number, and
// StatusName falls back to hex for a value that is not listed. ParseSimOptions goes through the
// arguments once, leaves the values to ParseNumber and ParseStatus, and words the message for a
// bad value in one place.
const std::pair<const char *, EFI_STATUS> kStatusNames[] = {
    {"EFI_SUCCESS", EFI_SUCCESS},
    {"EFI_INVALID_PARAMETER", EFI_INVALID_PARAMETER},
    {"EFI_UNSUPPORTED", EFI_UNSUPPORTED},
    {"EFI_NOT_READY", EFI_NOT_READY},
    {"EFI_DEVICE_ERROR", EFI_DEVICE_ERROR},
    {"EFI_OUT_OF_RESOURCES", EFI_OUT_OF_RESOURCES},
    {"EFI_NOT_FOUND", EFI_NOT_FOUND},
    {"EFI_NOT_AVAILABLE_YET", EFI_NOT_AVAILABLE_YET},
};

// Takes the whole text as one unsigned number up to Max and writes *Value only on success. Base 0
// lets the prefix choose the notation, so 0x10 gives 16, and 010 is octal and gives 8.
bool ParseNumber(const std::string &Text, unsigned long long Max, unsigned long long *Value) {
  // strtoull itself would accept a sign or a leading space, and would turn "-1" into the largest
  // value without reporting an error.
  if (Text.empty() || Text[0] == '-' || Text[0] == '+' || Text[0] == ' ') {
    return false;
  }
  // strtoull reports overflow through errno but does not reset it on success, so an old value
  // would look like a failure.
  errno = 0;
  char *End = nullptr;
  const unsigned long long Parsed = std::strtoull(Text.c_str(), &End, 0);
  // End stops at the first character that was not used, so "12x" leaves it on the x and is
  // refused.
  if (errno != 0 || End == Text.c_str() || *End != '\0' || Parsed > Max) {
    return false;
  }
  *Value = Parsed;
  return true;
}

}  // namespace

const char kSimUsage[] =
    "usage: tarnvale-sim [options]\n"
    "Runs one simulated PEI boot: dispatches TarnvaleInit, then installs End-of-PEI.\n"
    "  --boot-mode M      boot mode: a number 0-0xFFFFFFFF, s3 (0x11) or full (0x00); default s3\n"
    "  --debug-mode N     CMOS debug mode at 0xC0, 0-255; default 2\n"
    "  --debug-mask N     CMOS custom debug mask at 0xC4-0xC7 (mode 9), 32-bit; default 0\n"
    "  --cmos-index N     upper CMOS index register before the boot, 0-255; default 0\n"
    "  --notify-status S  what NotifyPpi answers: a status (0x80000003) or name (EFI_UNSUPPORTED)\n"
    "  --report-status S  what ReportStatusCode answers, likewise\n"
    "  --json             print the events as one JSON document\n"
    "  --help             print this text\n";

// Names must match exactly, including case. *Status is left alone when the text is neither a
// listed name nor a number of at most 32 bits.
bool ParseStatus(const std::string &Text, EFI_STATUS *Status) {
  for (const auto &[Name, Value] : kStatusNames) {
    if (Text == Name) {
      *Status = Value;
      return true;
    }
  }
  // With a 64-bit EFI_STATUS, 0x80000003 splits into 0x80000000, shifted up by 32 bits, and 3,
  // which gives 0x8000000000000003. With a 32-bit one the shift is 0 and the number stays as it
  // was.
  unsigned long long Value = 0;
  if (!ParseNumber(Text, 0xFFFFFFFFull, &Value)) {
    return false;
  }
  // The top three bits of an IA-32 status are the error, PI-reserved and OEM bits.
  const EFI_STATUS High = static_cast<EFI_STATUS>(Value & 0xE0000000ull) << (sizeof(EFI_STATUS) * 8 - 32);
  *Status = High | static_cast<EFI_STATUS>(Value & 0x1FFFFFFFull);
  return true;
}

// An unlisted status is printed at the host's own width, so on a 64-bit host an error given as
// 0x8000001F comes back as 0x800000000000001F.
std::string StatusName(EFI_STATUS Status) {
  for (const auto &[Name, Value] : kStatusNames) {
    if (Status == Value) {
      return Name;
    }
  }
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

// Options not mentioned keep the values they came in with, and the last of a repeated option wins.
// Options ahead of a bad one are already stored when false is returned.
bool ParseSimOptions(const std::vector<std::string> &Arguments, SimOptions *Options,
                     std::string *Error) {
  for (size_t Index = 0; Index < Arguments.size(); ++Index) {
    const std::string &Option = Arguments[Index];
    if (Option == "--json") {
      Options->Json = true;
      continue;
    }
    // The scan goes on after --help, so a bad option later in the line is still reported as an
    // error.
    if (Option == "--help" || Option == "-h") {
      Options->Help = true;
      continue;
    }
    // Decided before the value is looked for, so that an unknown last option is reported as
    // unknown and not as missing a value.
    const bool TakesValue = Option == "--boot-mode" || Option == "--debug-mode" ||
                            Option == "--debug-mask" || Option == "--cmos-index" ||
                            Option == "--notify-status" || Option == "--report-status";
    if (!TakesValue) {
      *Error = "unknown option '" + Option + "' (see --help)";
      return false;
    }
    if (Index + 1 == Arguments.size()) {
      *Error = Option + ": missing value";
      return false;
    }
    // Moves Index onto the value so that the loop does not take it for an option next time.
    const std::string &Value = Arguments[++Index];
    unsigned long long Number = 0;
    bool Valid = true;
    if (Option == "--boot-mode") {
      if (Value == "s3") {
        Options->Machine.Foundation.BootMode = BOOT_ON_S3_RESUME;
      } else if (Value == "full") {
        Options->Machine.Foundation.BootMode = BOOT_WITH_FULL_CONFIGURATION;
      } else if ((Valid = ParseNumber(Value, 0xFFFFFFFFull, &Number))) {
        Options->Machine.Foundation.BootMode = static_cast<EFI_BOOT_MODE>(Number);
      }
    } else if (Option == "--debug-mode") {
      // The assignment inside the condition is intended: the field changes only when the number
      // parsed, and the limit of 0xFF means the cast loses nothing.
      if ((Valid = ParseNumber(Value, 0xFF, &Number))) {
        Options->Machine.DebugMode = static_cast<UINT8>(Number);
      }
    } else if (Option == "--debug-mask") {
      if ((Valid = ParseNumber(Value, 0xFFFFFFFFull, &Number))) {
        Options->Machine.DebugMask = static_cast<UINT32>(Number);
      }
    } else if (Option == "--cmos-index") {
      if ((Valid = ParseNumber(Value, 0xFF, &Number))) {
        Options->Machine.CmosIndex = static_cast<UINT8>(Number);
      }
    } else if (Option == "--notify-status") {
      Valid = ParseStatus(Value, &Options->Machine.Foundation.NotifyPpiStatus);
    } else {
      // Only --report-status can get here, because TakesValue admits six names and the other five
      // have branches above. A new option with a value needs a branch of its own before this one.
      Valid = ParseStatus(Value, &Options->Machine.Foundation.ReportStatusCodeStatus);
    }
    if (!Valid) {
      const char *Expected = Option == "--boot-mode"   ? "a number 0-0xFFFFFFFF, s3 or full"
                             : Option == "--debug-mode" || Option == "--cmos-index"
                                 ? "a number 0-255"
                             : Option == "--debug-mask" ? "a number 0-0xFFFFFFFF"
                                                        : "a status number 0-0xFFFFFFFF or an EFI_ name";
      *Error = Option + ": expected " + Expected + ", got '" + Value + "'";
      return false;
    }
  }
  return true;
}

}  // namespace tarnvale::sim

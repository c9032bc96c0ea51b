// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "EventPrinter.h"

#include <cstdio>
#include <string>

#include "../../StatusCodeListener/DebugStatusCodeCheck.h"
#include "DebugOutput.h"
#include "DebugRecordFormat.h"
#include "Pei/Tarnvale/TarnvalePeim/TarnvalePeim.h"

namespace tarnvale::sim {
namespace {

using host::Event;
using host::EventKind;
using host::EventLog;
using host::StatusCodeEvent;

// Turns the event log of a finished boot into totals, and prints log and totals as text lines or
// as one JSON document. Summarize passes over the log once, and both printers take its result for
// their closing part, so it has to run first. The small helpers format numbers, GUIDs, fault lists
// and the format string and argument bytes held in raw debug records. The log itself is only read.
std::string Hex(UINT64 Value, int Digits) {
  char Text[32];
  // Digits is a minimum width, not a limit: with Digits 2, 0x5 prints as 0x05 and 0x100 as 0x100.
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string GuidText(const EFI_GUID &Guid) {
  // A GUID in this form takes 36 characters and a terminator.
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1,
                Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3],
                Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// Escapes text for a JSON string. PrintText uses it too, which keeps a message with line breaks on
// one output line.
std::string Escaped(const std::string &Text) {
  std::string Out;
  // The bytes are taken as unsigned so that 0xE9 formats as 00E9; a negative char would be
  // sign-extended to FFFFFFE9 by the conversion below. Each byte is escaped by itself, so a
  // multi-byte UTF-8 character becomes several escapes.
  for (const unsigned char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C == '\n') {
      Out += "\\n";
    } else if (C == '\r') {
      Out += "\\r";
    } else if (C == '\t') {
      Out += "\\t";
    } else if (C < 0x20 || C >= 0x7F) {
      char Code[8];
      std::snprintf(Code, sizeof(Code), "\\u%04X", C);
      Out += Code;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

// Copies the format string out of the raw record, stopping at the first NUL or at the record's
// end. A record without a terminator is therefore not overrun, and one that ends before the format
// offset gives an empty string.
std::string RecordFormat(const StatusCodeEvent &Code) {
  std::string Format;
  for (size_t Index = DEBUG_RECORD_FORMAT_OFFSET; Index < Code.Record.size() && Code.Record[Index] != 0;
       ++Index) {
    Format += static_cast<char>(Code.Record[Index]);
  }
  return Format;
}

// The argument bytes the record's format consumes, walked with the packer's own rules.
std::string PackedArguments(const StatusCodeEvent &Code) {
  const std::string Format = RecordFormat(Code);
  size_t Used = 0;
  for (size_t Index = 0; Index < Format.size(); ++Index) {
    if (Format[Index] != '%') {
      continue;
    }
    DEBUG_SPECIFIER Specifier;
    // The walker leaves the index of the conversion character in Specifier. Each call of the
    // second callback adds one 32-bit slot, ahead of the slot of the conversion itself, while the
    // first callback has nothing to add to the size.
    DebugWalkSpecifier(Format.c_str(), Index, &Specifier, [](UINTN) {}, [&]() {
      Used += DebugSlotSize(DebugSlotValue32);
      return TRUE;
    });
    // Should Conversion equal Format.size(), the std::string still yields a NUL there, so the
    // access is defined.
    Used += DebugSlotSize(DebugConversionSlot(Format[Specifier.Conversion], Specifier.Long));
    // Continues at the conversion character, which the loop's increment then steps over. A
    // conversion character that is itself '%' is thus not taken for the start of another
    // specifier.
    Index = Specifier.Conversion;
  }
  std::string Bytes;
  // Used is worked out from the format alone, so the record's size has to bound the loop as well.
  // A record that ends early just gives fewer bytes.
  for (size_t Index = 0; Index < Used && DEBUG_RECORD_ARGUMENTS_OFFSET + Index < Code.Record.size();
       ++Index) {
    // The longest piece is a space, two hex digits and the terminator, which fills all four bytes.
    char Byte[4];
    std::snprintf(Byte, sizeof(Byte), "%s%02X", Index == 0 ? "" : " ",
                  Code.Record[DEBUG_RECORD_ARGUMENTS_OFFSET + Index]);
    Bytes += Byte;
  }
  return Bytes;
}

// Joins the texts of the set fault bits, lowest bit first, and gives an empty string when none is
// set. Quoted puts each text in double quotes, so that with ", " as the separator the result can
// stand inside a JSON array.
std::string FaultList(UINT32 Faults, const char *Separator, bool Quoted) {
  std::string Out;
  // The test for 0 ends the loop if DEBUG_CODE_FAULT_LAST is bit 31: the shift then drops the bit,
  // and 0 would pass the upper bound forever.
  for (UINT32 Bit = 1; Bit != 0 && Bit <= DEBUG_CODE_FAULT_LAST; Bit <<= 1) {
    if ((Faults & Bit) == 0) {
      continue;
    }
    if (!Out.empty()) {
      Out += Separator;
    }
    // The text is not escaped here, so fault texts must not hold quotes or backslashes if the JSON
    // is to stay valid.
    Out += Quoted ? "\"" + std::string(DebugStatusCodeFaultText(Bit)) + "\"" : DebugStatusCodeFaultText(Bit);
  }
  return Out;
}

// The number is shown in each case and a name added for two modes, so 0x11 gives "0x11 (S3
// resume)" and other modes stay plain numbers.
std::string BootModeText(EFI_BOOT_MODE Mode) {
  std::string Text = Hex(Mode, 2);
  if (Mode == BOOT_ON_S3_RESUME) {
    Text += " (S3 resume)";
  } else if (Mode == BOOT_WITH_FULL_CONFIGURATION) {
    Text += " (full configuration)";
  }
  return Text;
}

}  // namespace

// Counts the log's events by kind. The boot mode, entry status and registration count are not
// derived from the log but copied from the arguments.
BootSummary Summarize(const EventLog &Log, const SimOptions &Options, EFI_STATUS EntryStatus,
                      size_t Registrations) {
  BootSummary Summary;
  Summary.BootMode = Options.Machine.Foundation.BootMode;
  Summary.EntryStatus = EntryStatus;
  Summary.Registrations = Registrations;
  for (const Event &E : Log) {
    switch (E.Kind) {
      case EventKind::PortRead:
      case EventKind::PortWrite:
        ++Summary.PortAccesses;
        break;
      case EventKind::SoftwareSmi:
        ++Summary.SoftwareSmis;
        // These SMIs are counted in SoftwareSmis as well, so this is a share of that total.
        Summary.SmiNonceRestore += E.Value == SW_SMI_NONCE_RESTORE ? 1 : 0;
        break;
      case EventKind::UnexpectedService:
        ++Summary.UnexpectedServices;
        break;
      case EventKind::ServiceCall:
        if (E.HasStatusCode) {
          ++Summary.StatusCodes;
          // A status code counts as one failure however many fault bits it has set.
          Summary.CheckFailures += E.StatusCode.Faults != 0 ? 1 : 0;
        }
        break;
      // Module calls and returns are printed as events but have no total.
      default:
        break;
    }
  }
  return Summary;
}

// Writes one line for the configuration, then the events in log order, then one summary line. A
// service call that carries a status code gets further indented lines beneath its own.
VOID PrintText(std::ostream &Out, const EventLog &Log, const SimOptions &Options,
               const BootSummary &Summary) {
  const host::MachineConfig &M = Options.Machine;
  // DebugMode is cast because a stream prints an 8-bit integer as a character, not as a number.
  Out << "tarnvale-sim: boot mode " << BootModeText(M.Foundation.BootMode) << ", debug mode "
      << static_cast<unsigned>(M.DebugMode) << ", debug mask " << Hex(M.DebugMask, 8)
      << ", NotifyPpi answers " << StatusName(M.Foundation.NotifyPpiStatus)
      << ", ReportStatusCode answers " << StatusName(M.Foundation.ReportStatusCodeStatus) << "\n";
  for (const Event &E : Log) {
    switch (E.Kind) {
      case EventKind::PortRead:
        Out << "port     in   " << Hex(E.Port, 2) << " -> " << Hex(E.Value, 2) << "\n";
        break;
      case EventKind::PortWrite:
        Out << "port     out  " << Hex(E.Port, 2) << " <- " << Hex(E.Value, 2) << "\n";
        break;
      case EventKind::SoftwareSmi:
        Out << "smi      software SMI raised, command " << Hex(E.Value, 2) << "\n";
        break;
      case EventKind::UnexpectedService:
        Out << "service  " << E.Name << " called unexpectedly -> " << StatusName(E.Result) << "\n";
        break;
      case EventKind::ModuleCall:
        Out << "dispatch " << E.Name << "\n";
        break;
      case EventKind::ModuleReturn:
        Out << "return   " << E.Name << " -> " << StatusName(E.Result) << "\n";
        break;
      case EventKind::ServiceCall: {
        Out << "service  " << E.Name << "(";
        for (size_t Index = 0; Index < E.Arguments.size(); ++Index) {
          Out << (Index == 0 ? "" : ", ") << E.Arguments[Index].first << "="
              << E.Arguments[Index].second;
        }
        Out << ") -> " << StatusName(E.Result) << "\n";
        // The break leaves the switch, so a call without a status code ends after its single line.
        if (!E.HasStatusCode) {
          break;
        }
        const StatusCodeEvent &C = E.StatusCode;
        Out << "  code   type " << Hex(C.Type, 8) << ", value " << Hex(C.Value, 8) << ", instance "
            << C.Instance << ", caller " << (C.HasCallerId ? GuidText(C.CallerId) : "none") << "\n";
        // Level, format, arguments, checks and text are printed for debug records only; other
        // codes stop after their type line.
        if (!C.IsDebug) {
          Out << "  code   not a debug record\n";
          break;
        }
        Out << "  record " << C.Record.size() << " bytes, level " << Hex(C.Level, 8) << ", format \""
            << Escaped(RecordFormat(C)) << "\", arguments [" << PackedArguments(C) << "]\n";
        Out << "  check  " << (C.Faults == 0 ? "passed" : "FAILED: " + FaultList(C.Faults, "; ", false))
            << "\n";
        Out << "  text   \"" << Escaped(C.Text) << "\"" << (C.Truncated ? " (truncated)" : "")
            << (C.Malformed ? " (malformed record)" : "") << "\n";
        break;
      }
    }
  }
  // The 0xFB in this line is fixed text, while the count beside it follows SW_SMI_NONCE_RESTORE,
  // so the two have to be changed together.
  Out << "summary  boot mode " << BootModeText(Summary.BootMode) << ", TarnvaleInit returned "
      << StatusName(Summary.EntryStatus) << ", " << Summary.Registrations << " registration"
      << (Summary.Registrations == 1 ? "" : "s") << ", " << Summary.StatusCodes << " status code"
      << (Summary.StatusCodes == 1 ? "" : "s") << " (" << Summary.CheckFailures
      << " failing checks), " << Summary.SoftwareSmis << " software SMI"
      << (Summary.SoftwareSmis == 1 ? "" : "s") << " (" << Summary.SmiNonceRestore << " x 0xFB), "
      << Summary.PortAccesses << " port accesses, " << Summary.UnexpectedServices
      << " unexpected service calls\n";
}

// Writes one object with the keys config, events and summary. Numbers appear in decimal, as JSON
// has no hex notation, and statuses appear as strings from StatusName.
VOID PrintJson(std::ostream &Out, const EventLog &Log, const SimOptions &Options,
               const BootSummary &Summary) {
  const host::MachineConfig &M = Options.Machine;
  Out << "{\n  \"config\": {\"bootMode\": " << M.Foundation.BootMode
      << ", \"debugMode\": " << static_cast<unsigned>(M.DebugMode) << ", \"debugMask\": " << M.DebugMask
      << ", \"cmosIndex\": " << static_cast<unsigned>(M.CmosIndex) << ", \"notifyPpiStatus\": \""
      << StatusName(M.Foundation.NotifyPpiStatus) << "\", \"reportStatusCodeStatus\": \""
      << StatusName(M.Foundation.ReportStatusCodeStatus) << "\"},\n  \"events\": [";
  // Indexed by the numeric value of EventKind, so the entries must keep the enum's order, and a
  // new kind needs its name added here.
  const char *Kinds[] = {"portRead", "portWrite", "softwareSmi", "serviceCall",
                         "unexpectedService", "moduleCall", "moduleReturn"};
  for (size_t Index = 0; Index < Log.size(); ++Index) {
    const Event &E = Log[Index];
    // The separator is written before each event except the first, which leaves no trailing comma
    // and makes an empty log an empty array.
    Out << (Index == 0 ? "\n    " : ",\n    ") << "{\"kind\": \"" << Kinds[static_cast<int>(E.Kind)] << "\"";
    switch (E.Kind) {
      case EventKind::PortRead:
      case EventKind::PortWrite:
      case EventKind::SoftwareSmi:
        Out << ", \"port\": " << E.Port << ", \"value\": " << static_cast<unsigned>(E.Value);
        break;
      // Port accesses and SMIs are identified by port and value, the remaining kinds by name.
      default:
        Out << ", \"name\": \"" << Escaped(E.Name) << "\"";
        break;
    }
    // A module call has no outcome at the time it is logged; the status comes with the
    // moduleReturn event.
    if (E.Kind == EventKind::ServiceCall || E.Kind == EventKind::ModuleReturn ||
        E.Kind == EventKind::UnexpectedService) {
      Out << ", \"result\": \"" << StatusName(E.Result) << "\"";
    }
    // The key is left out when there are no arguments, so a consumer must treat it as optional.
    if (!E.Arguments.empty()) {
      Out << ", \"arguments\": [";
      for (size_t A = 0; A < E.Arguments.size(); ++A) {
        // Each argument is a two-element array, which keeps the order and allows a name to occur
        // twice.
        Out << (A == 0 ? "" : ", ") << "[\"" << Escaped(E.Arguments[A].first) << "\", \""
            << Escaped(E.Arguments[A].second) << "\"]";
      }
      Out << "]";
    }
    if (E.HasStatusCode) {
      const StatusCodeEvent &C = E.StatusCode;
      // The callerId is a quoted GUID or a bare null, so the quotes are added here and not by
      // GuidText.
      Out << ", \"statusCode\": {\"type\": " << C.Type << ", \"value\": " << C.Value
          << ", \"instance\": " << C.Instance << ", \"callerId\": "
          << (C.HasCallerId ? "\"" + GuidText(C.CallerId) + "\"" : "null")
          << ", \"debug\": " << (C.IsDebug ? "true" : "false");
      // The keys from level to malformed are present only when debug is true.
      if (C.IsDebug) {
        Out << ", \"level\": " << C.Level << ", \"recordSize\": " << C.Record.size()
            << ", \"format\": \"" << Escaped(RecordFormat(C)) << "\", \"arguments\": \""
            << PackedArguments(C) << "\", \"checks\": [" << FaultList(C.Faults, ", ", true)
            << "], \"text\": \"" << Escaped(C.Text) << "\", \"truncated\": "
            << (C.Truncated ? "true" : "false") << ", \"malformed\": " << (C.Malformed ? "true" : "false");
      }
      Out << "}";
    }
    Out << "}";
  }
  Out << "\n  ],\n  \"summary\": {\"bootMode\": " << Summary.BootMode << ", \"entryStatus\": \""
      << StatusName(Summary.EntryStatus) << "\", \"registrations\": " << Summary.Registrations
      << ", \"statusCodes\": " << Summary.StatusCodes << ", \"checkFailures\": " << Summary.CheckFailures
      << ", \"softwareSmis\": " << Summary.SoftwareSmis << ", \"nonceRestoreSmis\": "
      << Summary.SmiNonceRestore << ", \"portAccesses\": " << Summary.PortAccesses
      << ", \"unexpectedServices\": " << Summary.UnexpectedServices << "}\n}\n";
}

}  // namespace tarnvale::sim

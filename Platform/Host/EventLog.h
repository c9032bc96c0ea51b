// SPDX-License-Identifier: BSD-2-Clause-Patent
// What happened during a simulated boot, in order: the simulator prints it and tests inspect it.
#ifndef PLATFORM_HOST_EVENTLOG_H_
#define PLATFORM_HOST_EVENTLOG_H_

#include <string>
#include <utility>
#include <vector>

#include "PiStatusCode.h"

namespace tarnvale::host {

enum class EventKind {
  PortRead,           // Port, Value
  PortWrite,          // Port, Value
  SoftwareSmi,        // Value: the command byte written to 0xB2
  ServiceCall,        // Name, Arguments, Result (StatusCode set for ReportStatusCode)
  UnexpectedService,  // Name: a service the module has no business calling
  ModuleCall,         // Name: the PEI Foundation calls into the module
  ModuleReturn,       // Name, Result
};

// A status code as the listener received, checked and rendered it.
struct StatusCodeEvent {
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  bool HasCallerId = false;
  EFI_GUID CallerId = {};
  std::vector<UINT8> Block;  // header and data bytes, as reported
  bool IsDebug = false;      // carries a debug record (debug type and data GUID)
  UINT32 Faults = 0;         // DEBUG_CODE_FAULT_* bits
  UINT32 Level = 0;
  std::vector<UINT8> Record;  // the debug record (Block less the header)
  std::string Text;           // rendered text
  bool Truncated = false;
  bool Malformed = false;
};

struct Event {
  explicit Event(EventKind K) : Kind(K) {}
  EventKind Kind;
  UINT16 Port = 0;
  UINT8 Value = 0;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Arguments;
  EFI_STATUS Result = 0;
  bool HasStatusCode = false;
  StatusCodeEvent StatusCode;
};

using EventLog = std::vector<Event>;

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_EVENTLOG_H_

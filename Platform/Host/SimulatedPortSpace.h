// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host's I/O port space: the upper CMOS bank at 0x72/0x73 and the APM control port 0xB2.
// Every access is logged in order; unclaimed ports read 0xFF.
#ifndef PLATFORM_HOST_SIMULATEDPORTSPACE_H_
#define PLATFORM_HOST_SIMULATEDPORTSPACE_H_

#include <array>

#include "EventLog.h"
#include "PiBaseTypes.h"

namespace tarnvale::host {

inline constexpr UINT16 kUpperCmosIndexPort = 0x72;
inline constexpr UINT16 kUpperCmosDataPort = 0x73;
inline constexpr UINT16 kApmControlPort = 0xB2;

class SimulatedPortSpace {
 public:
  explicit SimulatedPortSpace(EventLog &Log) : Log_(Log) {}

  UINT8 Read(UINT16 Port);
  VOID Write(UINT16 Port, UINT8 Value);

  // The 256-byte upper bank and its index register (which reads back as last written).
  std::array<UINT8, 256> &Cmos() { return Cmos_; }
  UINT8 &CmosIndex() { return CmosIndex_; }

 private:
  EventLog &Log_;
  std::array<UINT8, 256> Cmos_{};
  UINT8 CmosIndex_ = 0;
};

}  // namespace tarnvale::host

#endif  // PLATFORM_HOST_SIMULATEDPORTSPACE_H_

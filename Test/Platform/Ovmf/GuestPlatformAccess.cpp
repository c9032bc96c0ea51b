// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "GuestPlatformAccess.h"

#include <cstdio>
#include <cstdlib>

#include "Ovmf/S3Trigger/SleepControlAccess.h"

namespace tarnvale::test {
namespace {

// Routes the guest programs' port, cache and IDT access functions to the one live GuestMachine,
// which this pointer names from its constructor to its destructor. A port read asks AnswerRead
// first and logs the answer afterwards; a port write is logged first and then shown to OnWrite. A
// machine must exist before an access function runs, or Active aborts the process.
GuestMachine *gActive = nullptr;

UINT32 Read(UINT16 Port, unsigned Bits) {
  GuestMachine &Machine = GuestMachine::Active();
  // The answer is cut to the access width before it is logged, so the default all-ones answer to
  // an 8-bit read becomes 0xFF. Width 32 is handled apart because shifting a 32-bit value by 32 is
  // undefined.
  const UINT32 Value = Machine.AnswerRead(Port, Bits) & (Bits == 32 ? ~UINT32{0} : (UINT32{1} << Bits) - 1);
  Machine.Accesses.push_back({GuestAccess::Read, Port, Bits, Value});
  return Value;
}

void Write(UINT16 Port, unsigned Bits, UINT32 Value) {
  GuestMachine &Machine = GuestMachine::Active();
  Machine.Accesses.push_back({GuestAccess::Write, Port, Bits, Value});
  if (Machine.OnWrite) {
    Machine.OnWrite(Port, Bits, Value);
  }
}

}  // namespace

GuestMachine::GuestMachine() {
  if (gActive != nullptr) {
    std::fprintf(stderr, "guest machine: only one at a time\n");
    std::abort();
  }
  gActive = this;
}

GuestMachine::~GuestMachine() { gActive = nullptr; }

GuestMachine &GuestMachine::Active() {
  if (gActive == nullptr) {
    std::fprintf(stderr, "guest machine: hardware reached with no machine\n");
    std::abort();
  }
  return *gActive;
}

std::string GuestMachine::TextWrittenTo(UINT16 Port) const {
  std::string Text;
  for (const GuestAccess &A : Accesses) {
    // Wider writes to the same port are skipped, not split into bytes.
    if (A.What == GuestAccess::Write && A.Port == Port && A.Bits == 8) {
      Text.push_back(static_cast<char>(A.Value));
    }
  }
  return Text;
}

bool GuestMachine::TouchedOtherThan(UINT16 Port) const {
  for (const GuestAccess &A : Accesses) {
    // A cache write-back is logged with port 0, so it is matched by kind; by port alone it would
    // pass as an access to port 0.
    if (A.What == GuestAccess::WriteBackCaches || A.Port != Port) {
      return true;
    }
  }
  return false;
}

}  // namespace tarnvale::test

using tarnvale::test::GuestAccess;
using tarnvale::test::GuestMachine;

extern "C" {

UINT8 IoRead8(UINT16 Port) { return static_cast<UINT8>(tarnvale::test::Read(Port, 8)); }

UINT8 IoWrite8(UINT16 Port, UINT8 Value) {
  tarnvale::test::Write(Port, 8, Value);
  return Value;
}

VOID ReadIdtr(IA32_DESCRIPTOR *Idtr) { *Idtr = GuestMachine::Active().Idtr; }

UINT16 IoRead16(UINT16 Port) { return static_cast<UINT16>(tarnvale::test::Read(Port, 16)); }

UINT32 IoRead32(UINT16 Port) { return tarnvale::test::Read(Port, 32); }

VOID IoWrite16(UINT16 Port, UINT16 Value) { tarnvale::test::Write(Port, 16, Value); }

VOID IoWrite32(UINT16 Port, UINT32 Value) { tarnvale::test::Write(Port, 32, Value); }

VOID DisableInterruptsAndWriteBackCaches(VOID) {
  GuestMachine::Active().Accesses.push_back({GuestAccess::WriteBackCaches, 0, 0, 0});
}

}  // extern "C"

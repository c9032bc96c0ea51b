// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FakeGuest.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "FadtPm1Event.h"
#include "NoncePageFinder.h"
#include "OsSideRun.h"
#include "ReservedMemory.h"
#include "TarnvalePeim.h"
#include "WakeCycle.h"

namespace tarnvale::test {

// Answers the OS side's memory, port, file and log calls from maps held in one object, and builds
// the tables those maps start with. Writes, port reads and log lines go into Events before their
// outcome is decided, so a failed attempt shows up too; memory reads and file reads leave no
// event. Two writes also run a test's hook, which plays the firmware's part by changing the same
// maps. LayOut fills the maps, using PutLe for numeric fields and Fadt for the ACPI table.
void PutLe(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value, size_t Width) {
  for (size_t Index = 0; Index < Width; ++Index) {
    Bytes.at(Offset + Index) = static_cast<uint8_t>(Value >> (8 * Index));
  }
}

// A second call with the same address replaces the region; overlapping regions are not merged, and
// Find takes the one with the lowest base that fits.
void FakeGuest::Map(uint64_t Address, std::vector<uint8_t> Bytes) { Memory[Address] = std::move(Bytes); }

// The bounds are tested by subtraction, so no sum of address and length can wrap. In a region of
// 0x78 bytes, 8 bytes at offset 0x70 just fit; cut the region to 0x70 and they do not. A span that
// runs from one region into the next is not found.
uint8_t *FakeGuest::Find(uint64_t Address, size_t Length) {
  for (auto &[Base, Bytes] : Memory) {
    if (Address >= Base && Address - Base <= Bytes.size() && Length <= Bytes.size() - (Address - Base)) {
      return Bytes.data() + (Address - Base);
    }
  }
  return nullptr;
}

int FakeGuest::Read(uint64_t Address, void *Buffer, size_t Length) {
  uint8_t *Bytes = Find(Address, Length);
  if (Bytes == nullptr) {
    return EFAULT;
  }
  memcpy(Buffer, Bytes, Length);
  return 0;
}

int FakeGuest::Write(uint64_t Address, const void *Buffer, size_t Length) {
  char Event[64];
  snprintf(Event, sizeof(Event), "memory write 0x%llX +%zu", static_cast<unsigned long long>(Address), Length);
  Events.push_back(Event);
  uint8_t *Bytes = Find(Address, Length);
  // MemoryWriteError wins over EFAULT, so a test can fail a write to memory that is mapped.
  if (MemoryWriteError != 0 || Bytes == nullptr) {
    return MemoryWriteError != 0 ? MemoryWriteError : EFAULT;
  }
  memcpy(Bytes, Buffer, Length);
  return 0;
}

int FakeGuest::Write8(uint16_t Port, uint8_t Value) {
  char Event[32];
  snprintf(Event, sizeof(Event), "port 0x%X <- 0x%02X", Port, Value);
  Events.push_back(Event);
  // The hook runs before the write returns, so a caller that looks at the page straight afterwards
  // already sees what the hook changed.
  if (Port == SW_SMI_COMMAND_PORT && Value == SW_SMI_NONCE_RESTORE && OnRuntimeFb) {
    OnRuntimeFb(*this);
  }
  return 0;
}

int FakeGuest::Read16(uint16_t Port, uint16_t *Value) {
  char Event[32];
  snprintf(Event, sizeof(Event), "port 0x%X read", Port);
  Events.push_back(Event);
  const auto Found = Registers.find(Port);
  if (Found == Registers.end()) {
    return EIO;
  }
  *Value = Found->second;
  return 0;
}

// At most Capacity - 1 bytes are copied, to leave room for the terminator, so Capacity must be at
// least 1. A longer file is cut and still returns 0. Length leaves the terminator out, and binary
// content such as boot_params needs it because zero bytes occur inside.
int FakeGuest::Read(const char *Path, char *Buffer, size_t Capacity, size_t *Length) {
  const auto Found = Files.find(Path);
  if (Found == Files.end()) {
    return ENOENT;
  }
  *Length = Found->second.size() < Capacity - 1 ? Found->second.size() : Capacity - 1;
  memcpy(Buffer, Found->second.data(), *Length);
  Buffer[*Length] = '\0';
  return 0;
}

int FakeGuest::Write(const char *Path, const char *Text) {
  Events.push_back(std::string("file ") + Path + " <- " + Text);
  const auto Error = WriteErrors.find(Path);
  // A listed error returns before the hook below, so a refused suspend neither sleeps nor restores
  // the page.
  if (Error != WriteErrors.end()) {
    return Error->second;
  }
  if (strcmp(Path, os_side::kPowerStatePath) == 0 && OnSuspend) {
    OnSuspend(*this);
  }
  return 0;
}

int FakeGuest::BinarySpan(const char *Path, uint64_t Offset, size_t Length, uint8_t **Bytes) {
  const auto Found = BinaryFiles.find(Path);
  if (Found == BinaryFiles.end()) {
    return ENOENT;
  }
  if (Offset > Found->second.size() || Length > Found->second.size() - Offset) {
    return EIO;
  }
  *Bytes = Found->second.data() + Offset;
  return 0;
}

int FakeGuest::ReadAt(const char *Path, uint64_t Offset, void *Bytes, size_t Length) {
  uint8_t *Span = nullptr;
  const int Error = BinarySpan(Path, Offset, Length, &Span);
  if (Error == 0) {
    memcpy(Bytes, Span, Length);
  }
  return Error;
}

int FakeGuest::WriteAt(const char *Path, uint64_t Offset, const void *Bytes, size_t Length) {
  std::string Event = std::string("file ") + Path + " @0x";
  char Number[32];
  snprintf(Number, sizeof(Number), "%llX <-", static_cast<unsigned long long>(Offset));
  Event += Number;
  for (size_t Index = 0; Index < Length; ++Index) {
    snprintf(Number, sizeof(Number), " %02X", static_cast<const uint8_t *>(Bytes)[Index]);
    Event += Number;
  }
  Events.push_back(Event);
  uint8_t *Span = nullptr;
  const int Error = BinarySpan(Path, Offset, Length, &Span);
  if (Error == 0) {
    memcpy(Span, Bytes, Length);
  }
  return Error;
}

void FakeGuest::Line(const char *Text) { Events.push_back(std::string("line ") + Text); }

std::vector<std::string> FakeGuest::Lines() const {
  std::vector<std::string> Found;
  for (const std::string &Event : Events) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the 5 below is the length of that prefix.
    if (Event.rfind("line ", 0) == 0) {
      Found.push_back(Event.substr(5));
    }
  }
  return Found;
}

void LayOut(FakeGuest &Guest, const GuestLayout &Layout) {
  std::vector<uint8_t> BootParams(4096);
  memcpy(BootParams.data() + 0x1C0, Layout.LoaderSignature, 4);
  PutLe(BootParams, 0x1C4, Layout.SystemTable & 0xFFFFFFFF, 4);
  PutLe(BootParams, 0x1D8, Layout.SystemTable >> 32, 4);
  Guest.Files[os_side::kBootParamsPath] = std::string(BootParams.begin(), BootParams.end());
  Guest.Files[os_side::kFirmwareWordSizePath] = Layout.WordBits == 32 ? "32\n" : "64\n";
  char ConfigTable[32];
  snprintf(ConfigTable, sizeof(ConfigTable), "0x%llx\n", static_cast<unsigned long long>(kConfigurationTableAddress));
  Guest.Files[os_side::kConfigTablePath] = ConfigTable;
  Guest.Files[os_side::kOnlineCpusPath] = "0\n";
  Guest.Files[os_side::kCommandLinePath] = "console=ttyS0 tarnvale.wakes=1\n";
  Guest.Files[os_side::kFadtPath] = Fadt(244, 0x600, 1, 0x600);
  Guest.Files[os_side::kIomemPath] = kIomem;
  Guest.Registers[0x600] = 0x0001;

  const bool Wide = Layout.WordBits == 64;
  std::vector<uint8_t> SystemTable(0x78);
  PutLe(SystemTable, 0, 0x5453595320494249ull, 8);
  PutLe(SystemTable, Wide ? 0x68 : 0x40, Layout.Entries.size(), Wide ? 8 : 4);
  PutLe(SystemTable, Wide ? 0x70 : 0x44, kConfigurationTableAddress, Wide ? 8 : 4);
  Guest.Map(Layout.SystemTable, SystemTable);
  const size_t EntryBytes = Wide ? 24 : 20;
  std::vector<uint8_t> Table(Layout.Entries.size() * EntryBytes);
  for (size_t Index = 0; Index < Layout.Entries.size(); ++Index) {
    memcpy(Table.data() + Index * EntryBytes, &Layout.Entries[Index].Guid, sizeof(EFI_GUID));
    PutLe(Table, Index * EntryBytes + 16, Layout.Entries[Index].Table, Wide ? 8 : 4);
  }
  Guest.Map(kConfigurationTableAddress, Table);
  std::vector<uint8_t> Page(NONCE_PAGE_BYTES);
  memcpy(Page.data(), &Layout.Record, sizeof(Layout.Record));
  Guest.Map(kPageAddress, Page);
}

std::string Fadt(size_t Length, uint32_t Pm1aEventBlock, uint8_t XSpace, uint64_t XAddress) {
  // The buffer has at least 160 bytes so that the fixed-offset writes stay inside it even for a
  // short table; the cut to Length comes last. Fadt(59, ...) fills 160 bytes and returns the first
  // 59.
  std::vector<uint8_t> Bytes(Length > 160 ? Length : 160);
  memcpy(Bytes.data(), "FACP", 4);
  PutLe(Bytes, 4, Length, 4);
  PutLe(Bytes, 56, Pm1aEventBlock, 4);
  Bytes[148] = XSpace;
  PutLe(Bytes, 152, XAddress, 8);
  return std::string(Bytes.begin(), Bytes.begin() + static_cast<long>(Length));
}

}  // namespace tarnvale::test

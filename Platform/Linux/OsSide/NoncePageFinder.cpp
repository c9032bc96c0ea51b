// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "NoncePageFinder.h"

#include "BootParamsEfi.h"
#include "EfiConfigurationTable.h"
#include "ReadSystemFile.h"
#include "ReservedMemory.h"
#include "SysfsText.h"

namespace tarnvale::os_side {
namespace {

constexpr EFI_GUID kNoncePageGuid = NONCE_RESTORE_SMM_GUID;
constexpr size_t kBootParamsBytes = 4096;
constexpr size_t kSmallFileBytes = 64;
constexpr size_t kIomemBytes = 32768;

// The configuration table's place, from boot_params and the system table, agreeing with the kernel's own view.
bool LocateConfigurationTable(SystemFiles &Files, PhysicalMemory &Memory, EfiConfigurationTable *Table,
                              TextLine *Reason) {
  // The extra byte leaves room for the terminator that KernelFiles::Read puts after the data, so
  // all 4096 bytes fit.
  char BootParams[kBootParamsBytes + 1];
  size_t Length = 0;
  uint64_t SystemTable = 0;
  if (!ReadSystemFile(Files, kBootParamsPath, BootParams, sizeof(BootParams), &Length, Reason) ||
      !ReadBootParamsEfi(reinterpret_cast<const uint8_t *>(BootParams), Length, &SystemTable, Reason)) {
    return false;
  }
  char Text[kSmallFileBytes];
  if (!ReadSystemFile(Files, kFirmwareWordSizePath, Text, sizeof(Text), &Length, Reason)) {
    return false;
  }
  // The word size has to be known before the system table is read, because the width of that
  // table's pointers depends on it. Once parsed, Text is free to be reused for the next file.
  const unsigned WordBits = ParseFirmwareWordSize(Text);
  if (WordBits == 0) {
    TrimLineEnd(Text);
    Reason->Add("%s reads \"%s\", neither 32 nor 64", kFirmwareWordSizePath, Text);
    return false;
  }
  if (!ReadEfiSystemTable(Memory, SystemTable, WordBits, Table, Reason) ||
      !ReadSystemFile(Files, kConfigTablePath, Text, sizeof(Text), &Length, Reason)) {
    return false;
  }
  uint64_t KernelsView = 0;
  if (!ParseHexAddress(Text, &KernelsView)) {
    TrimLineEnd(Text);
    Reason->Add("%s reads \"%s\", not an address", kConfigTablePath, Text);
    return false;
  }
  // A disagreement ends the search before any entry of the table is looked up.
  if (KernelsView != Table->Address) {
    Reason->Add("the system table puts the configuration table at 0x%llX, %s says 0x%llX",
                static_cast<unsigned long long>(Table->Address), kConfigTablePath,
                static_cast<unsigned long long>(KernelsView));
    return false;
  }
  return true;
}

// The page's place and record.
bool CheckPage(PhysicalMemory &Memory, uint64_t Address, NonceRecord *Record, TextLine *Reason) {
  // Both checks on the address come before the read, so an entry with a bad address causes no
  // access to physical memory there.
  if (Address % NONCE_PAGE_BYTES != 0) {
    Reason->Add("the page at 0x%llX is not page-aligned", static_cast<unsigned long long>(Address));
    return false;
  }
  // The whole page must lie below the limit. Subtracting on the constant side avoids the wrap that
  // Address + NONCE_PAGE_BYTES could have near the top of 64 bits.
  if (Address > NONCE_PAGE_ADDRESS_LIMIT - NONCE_PAGE_BYTES) {
    Reason->Add("the page at 0x%llX is not below 1 MiB", static_cast<unsigned long long>(Address));
    return false;
  }
  uint8_t Page[NONCE_PAGE_BYTES];
  if (Memory.Read(Address, Page, sizeof(Page)) != 0) {
    Reason->Add("the page at 0x%llX cannot be read", static_cast<unsigned long long>(Address));
    return false;
  }
  *Record = ReadNonceRecord(Page);
  // A refused record stays in *Record, so callers must go by the result and not by the record's
  // contents.
  if (!NonceRecordWellFormed(*Record)) {
    Reason->Add("signature 0x%08X, length %u", Record->Signature, Record->Length);
    return false;
  }
  return true;
}

// Whether the firmware's memory map reserves the page: only then may the OS side write it.
bool CheckReserved(SystemFiles &Files, uint64_t Address, TextLine *Reason) {
  char Iomem[kIomemBytes];  // its first lines, which map the first MiB, are all this needs
  size_t Length = 0;
  if (!ReadSystemFile(Files, kIomemPath, Iomem, sizeof(Iomem), &Length, Reason)) {
    return false;
  }
  if (!IomemReserves(Iomem, Address, NONCE_PAGE_BYTES)) {
    Reason->Add("the page at 0x%llX lies in no range the firmware's memory map reserves (%s): not written",
                static_cast<unsigned long long>(Address), kIomemPath);
    return false;
  }
  return true;
}

}  // namespace

void FindNoncePage(SystemFiles &Files, PhysicalMemory &Memory, NoncePageLocation *Location) {
  *Location = NoncePageLocation{};
  EfiConfigurationTable Table = {};
  if (!LocateConfigurationTable(Files, Memory, &Table, &Location->Reason)) {
    return;
  }
  uint64_t Address = 0;
  switch (FindConfigurationEntry(Memory, Table, kNoncePageGuid, &Address, &Location->Reason)) {
    case EntryLookup::Unreadable:
      return;
    case EntryLookup::Absent:
      Location->Reason.Add("the configuration table has no entry for the nonce-restore SMM driver");
      return;
    case EntryLookup::Found:
      break;
  }
  if (CheckPage(Memory, Address, &Location->Record, &Location->Reason) &&
      CheckReserved(Files, Address, &Location->Reason)) {
    Location->Found = true;
    Location->Address = Address;
  }
}

}  // namespace tarnvale::os_side

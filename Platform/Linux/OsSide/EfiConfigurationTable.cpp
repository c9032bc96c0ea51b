// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "EfiConfigurationTable.h"

#include <string.h>

#include "LittleEndian.h"

namespace tarnvale::os_side {
namespace {

// Where the system table keeps NumberOfTableEntries and ConfigurationTable, and one entry's size (a GUID and
// a pointer), for each firmware word size.
struct TableLayout {
  // Both offsets count from the start of the system table.
  size_t CountOffset;
  size_t TableOffset;
  size_t EntryBytes;
  size_t PointerBytes;
};

constexpr TableLayout kLayout32 = {0x40, 0x44, 20, 4};
constexpr TableLayout kLayout64 = {0x68, 0x70, 24, 8};
// The 64-bit table pointer at 0x70 ends at 0x78, while the 32-bit layout needs only the first 0x48
// bytes.
constexpr size_t kSystemTableBytesRead = 0x78;  // enough of either layout

static_assert(kLayout32.EntryBytes == sizeof(EFI_GUID) + kLayout32.PointerBytes, "a GUID and a 32-bit pointer");
static_assert(kLayout64.EntryBytes == sizeof(EFI_GUID) + kLayout64.PointerBytes, "a GUID and a 64-bit pointer");
static_assert(kSystemTableBytesRead >= kLayout64.TableOffset + 8, "the 64-bit table pointer is read");

// Gives null for any word size other than 32 or 64, so callers have to test the result before
// using it.
const TableLayout *LayoutFor(unsigned WordBits) {
  return WordBits == 32 ? &kLayout32 : WordBits == 64 ? &kLayout64 : nullptr;
}

// A 4-byte word is zero-extended to 64 bits; any other size is read as 8 bytes.
uint64_t ReadWord(const uint8_t *Bytes, size_t PointerBytes) {
  return PointerBytes == 4 ? ReadLe32(Bytes) : ReadLe64(Bytes);
}

}  // namespace

bool ReadEfiSystemTable(PhysicalMemory &Memory, uint64_t SystemTable, unsigned WordBits,
                        EfiConfigurationTable *Table, TextLine *Reason) {
  const TableLayout *Layout = LayoutFor(WordBits);
  if (Layout == nullptr) {
    Reason->Add("the firmware's word size %u is neither 32 nor 64", WordBits);
    return false;
  }
  // Read at one fixed length for both layouts, so even 32-bit firmware needs all 0x78 bytes to be
  // readable.
  uint8_t Bytes[kSystemTableBytesRead];
  if (Memory.Read(SystemTable, Bytes, sizeof(Bytes)) != 0) {
    Reason->Add("the system table at 0x%llX cannot be read", static_cast<unsigned long long>(SystemTable));
    return false;
  }
  // The signature sits at offset 0 in both layouts, so a match does not confirm WordBits; the
  // caller's value alone decides which offsets are used below.
  if (ReadLe64(Bytes) != kEfiSystemTableSignature) {
    Reason->Add("the system table at 0x%llX has signature 0x%016llX, not IBI SYST",
                static_cast<unsigned long long>(SystemTable), static_cast<unsigned long long>(ReadLe64(Bytes)));
    return false;
  }
  *Table = {ReadWord(Bytes + Layout->TableOffset, Layout->PointerBytes),
            ReadWord(Bytes + Layout->CountOffset, Layout->PointerBytes), WordBits};
  return true;
}

EntryLookup FindConfigurationEntry(PhysicalMemory &Memory, const EfiConfigurationTable &Table, const EFI_GUID &Guid,
                                   uint64_t *VendorTable, TextLine *Reason) {
  const TableLayout *Layout = LayoutFor(Table.WordBits);
  // Tested before any entry is read, so an oversized count costs no memory access.
  if (Table.Entries > kEfiConfigurationEntriesLimit) {
    Reason->Add("the configuration table at 0x%llX claims %llu entries, more than %llu",
                static_cast<unsigned long long>(Table.Address), static_cast<unsigned long long>(Table.Entries),
                static_cast<unsigned long long>(kEfiConfigurationEntriesLimit));
    return EntryLookup::Unreadable;
  }
  bool Found = false;
  // With a WordBits other than 32 or 64 the loop does not run and the result is Absent. A table
  // filled in by ReadEfiSystemTable has one of the two sizes.
  for (uint64_t Index = 0; Layout != nullptr && Index < Table.Entries; ++Index) {
    // Sized for the larger entry; a 32-bit table fills only the first 20 of the 24 bytes.
    uint8_t Entry[kLayout64.EntryBytes];
    const uint64_t Address = Table.Address + Index * Layout->EntryBytes;
    // An address below the table's start means that the sum wrapped past 64 bits. The entry limit
    // keeps the offset to at most 4095 * 24 = 98280, so this comparison catches every wrap.
    if (Address < Table.Address || Memory.Read(Address, Entry, Layout->EntryBytes) != 0) {
      Reason->Add("the configuration table of %llu entries at 0x%llX cannot be read (entry %llu)",
                  static_cast<unsigned long long>(Table.Entries), static_cast<unsigned long long>(Table.Address),
                  static_cast<unsigned long long>(Index));
      return EntryLookup::Unreadable;
    }
    // The loop keeps reading after a match, because a later unreadable entry must still give
    // Unreadable. Testing Found first keeps the earliest match when a GUID occurs twice.
    // *VendorTable may thus be set although the result is Unreadable, so it counts only with
    // Found.
    if (!Found && memcmp(Entry, &Guid, sizeof(EFI_GUID)) == 0) {
      *VendorTable = ReadWord(Entry + sizeof(EFI_GUID), Layout->PointerBytes);
      Found = true;
    }
  }
  return Found ? EntryLookup::Found : EntryLookup::Absent;
}

}  // namespace tarnvale::os_side

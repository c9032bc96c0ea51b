// SPDX-License-Identifier: BSD-2-Clause-Patent
// The UEFI configuration table as an OS sees it in physical memory: found through the system table, laid out
// for the firmware's word size (32 or 64 bits, not the kernel's), and searched by GUID. Reads memory only
// through the seam; single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_EFICONFIGURATIONTABLE_H_
#define PLATFORM_LINUX_OSSIDE_EFICONFIGURATIONTABLE_H_

#include <stdint.h>

#include "PhysicalMemory.h"
#include "PiBaseTypes.h"
#include "TextLine.h"

namespace tarnvale::os_side {

inline constexpr uint64_t kEfiSystemTableSignature = 0x5453595320494249ull;  // "IBI SYST"
// More entries than any firmware publishes: a count beyond it is not walked, so a wrong one cannot stall the run.
inline constexpr uint64_t kEfiConfigurationEntriesLimit = 4096;

struct EfiConfigurationTable {
  uint64_t Address;
  uint64_t Entries;
  unsigned WordBits;  // the firmware's: 32 or 64
};

// Checks the system table's signature and reads where its configuration table lies; false with *Reason set
// when it cannot be read, its signature is wrong, or WordBits is neither 32 nor 64.
bool ReadEfiSystemTable(PhysicalMemory &Memory, uint64_t SystemTable, unsigned WordBits,
                        EfiConfigurationTable *Table, TextLine *Reason);

enum class EntryLookup { Found, Absent, Unreadable };

// The first entry under Guid (*VendorTable set when Found). Every entry must be readable: a count that runs
// past what can be read, or past kEfiConfigurationEntriesLimit, gives Unreadable, with *Reason set.
EntryLookup FindConfigurationEntry(PhysicalMemory &Memory, const EfiConfigurationTable &Table, const EFI_GUID &Guid,
                                   uint64_t *VendorTable, TextLine *Reason);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_EFICONFIGURATIONTABLE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FadtPm1Event.h"

#include "LittleEndian.h"
#include "Ovmf/S3Trigger/AcpiTables.h"

namespace tarnvale::os_side {
namespace {

// Picks the PM1a event port out of a raw FADT by bounding the reads first and choosing between two
// fields second. The two end offsets decide which field may be read, so neither is touched unless
// it lies wholly inside the usable bytes. The extended address is tried first, and the 32-bit
// field is used when that leaves Address at 0.
constexpr size_t kPm1aEnd = offsetof(ACPI_FADT_PREFIX, Pm1aEvtBlk) + sizeof(UINT32);
constexpr size_t kXPm1aEnd = offsetof(ACPI_FADT_PREFIX, XPm1aEvtBlk) + sizeof(ACPI_GENERIC_ADDRESS);
constexpr uint64_t kPortLimit = 0x10000;

}  // namespace

bool FindPm1aEventPort(const uint8_t *Fadt, size_t Length, uint16_t *Port, TextLine *Reason) {
  // The table says how long it is; a file cut shorter holds only what it holds.
  const size_t Declared = Length >= sizeof(ACPI_TABLE_HEADER) ? ReadLe32(Fadt + offsetof(ACPI_TABLE_HEADER, Length)) : 0;
  // The smaller length wins: 244 declared with 100 supplied gives 100, and a buffer shorter than
  // the header gives 0.
  const size_t Usable = Declared < Length ? Declared : Length;
  if (Usable < kPm1aEnd) {
    Reason->Add("the FADT is %zu bytes, too short for PM1a_EVT_BLK", Usable);
    return false;
  }
  uint64_t Address = 0;
  if (Usable >= kXPm1aEnd) {
    const uint8_t *Block = Fadt + offsetof(ACPI_FADT_PREFIX, XPm1aEvtBlk);
    const uint64_t XAddress = ReadLe64(Block + offsetof(ACPI_GENERIC_ADDRESS, Address));
    if (XAddress != 0 && Block[offsetof(ACPI_GENERIC_ADDRESS, AddressSpaceId)] == ACPI_ADDRESS_SPACE_SYSTEM_IO) {
      Address = XAddress;
    }
  }
  if (Address == 0) {
    Address = ReadLe32(Fadt + offsetof(ACPI_FADT_PREFIX, Pm1aEvtBlk));
  }
  // 0xFFFF passes and 0x10000 does not, so the cast to 16 bits loses nothing.
  if (Address == 0 || Address >= kPortLimit) {
    Reason->Add("the FADT's PM1a event block 0x%llX is not an I/O port", static_cast<unsigned long long>(Address));
    return false;
  }
  *Port = static_cast<uint16_t>(Address);
  return true;
}

}  // namespace tarnvale::os_side

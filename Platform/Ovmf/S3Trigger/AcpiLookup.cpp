// SPDX-License-Identifier: BSD-2-Clause-Patent
// ACPI lookup over memory the firmware has published; nothing here writes.
#include "AcpiLookup.h"

#include "ConfigurationTable.h"

namespace {

constexpr EFI_GUID kAcpi20Guid = EFI_ACPI_20_TABLE_GUID;
constexpr EFI_GUID kAcpi10Guid = EFI_ACPI_10_TABLE_GUID;

// Compares exactly Length bytes and looks for no terminator: ACPI signatures fill their fields
// without a closing zero.
BOOLEAN BytesEqual(const VOID *A, const VOID *B, UINTN Length) {
  const UINT8 *X = static_cast<const UINT8 *>(A);
  const UINT8 *Y = static_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// The checksum byte is chosen so that the covered bytes add up to 0 modulo 256: if the others sum
// to 0xF0, it is 0x10.
BOOLEAN ChecksumIsZero(const VOID *Bytes, UINTN Length) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Sum = (UINT8)(Sum + static_cast<const UINT8 *>(Bytes)[Index]);
  }
  return Sum == 0;
}

// A T at Address, when the whole of it lies below 4 GiB; else null.
template <typename T>
T *AtAddress(UINT64 Address) {
  if (!AcpiSpanReachable(Address, sizeof(T))) {
    return nullptr;
  }
  return reinterpret_cast<T *>((UINTN)Address);  // NOLINT(performance-no-int-to-ptr)
}

// A table whose header and whole length check out, with the expected signature (when given). The length is
// bounded, with the table's end, before a byte past the header is read.
const ACPI_TABLE_HEADER *CheckedTable(UINT64 Address, const CHAR8 *Signature) {
  const ACPI_TABLE_HEADER *Table = AtAddress<const ACPI_TABLE_HEADER>(Address);
  if (Table == nullptr || Table->Length < sizeof(ACPI_TABLE_HEADER) || !AcpiSpanReachable(Address, Table->Length) ||
      (Signature != nullptr && !BytesEqual(Table->Signature, Signature, 4)) ||
      !ChecksumIsZero(Table, Table->Length)) {
    return nullptr;
  }
  return Table;
}

// Whether the FADT is long enough to hold the field that ends at End.
BOOLEAN FadtHolds(const ACPI_FADT_PREFIX *Fadt, UINTN End) { return Fadt->Header.Length >= End; }

// A register block's I/O port: its 64-bit generic address when the FADT holds one that is set (and it is in
// I/O space), else the 32-bit field; 0 when neither gives a port.
UINT16 IoBlockPort(const ACPI_FADT_PREFIX *Fadt, const ACPI_GENERIC_ADDRESS &Extended, UINT32 Legacy,
                   UINTN ExtendedEnd) {
  // A 64-bit address that is set decides alone: in another address space or above 0xFFFF it gives
  // 0, even if Legacy holds a port. The length test comes first, since in a shorter FADT Extended
  // lies past the table's end.
  if (FadtHolds(Fadt, ExtendedEnd) && Extended.Address != 0) {
    return Extended.AddressSpaceId == ACPI_ADDRESS_SPACE_SYSTEM_IO && Extended.Address <= 0xFFFF
               ? (UINT16)Extended.Address
               : (UINT16)0;
  }
  return Legacy <= 0xFFFF ? (UINT16)Legacy : (UINT16)0;
}

}  // namespace

extern "C" BOOLEAN AcpiSpanReachable(UINT64 Address, UINT64 Length) {
  return Address != 0 && Length <= ACPI_TABLE_LENGTH_LIMIT && Address < ACPI_ADDRESS_LIMIT &&
                 Length <= ACPI_ADDRESS_LIMIT - Address
             ? TRUE
             : FALSE;
}

extern "C" const ACPI_ROOT_POINTER *FindAcpiRootPointer(const EFI_SYSTEM_TABLE *SystemTable) {
  const VOID *Table = FindConfigurationTable(SystemTable, &kAcpi20Guid);
  // The ACPI 1.0 entry is tried only when there is no 2.0 entry; a 2.0 entry that fails the checks
  // below gives null.
  if (Table == nullptr) {
    Table = FindConfigurationTable(SystemTable, &kAcpi10Guid);
  }
  const ACPI_ROOT_POINTER *Found = static_cast<const ACPI_ROOT_POINTER *>(Table);
  if (Found == nullptr || !BytesEqual(Found->Signature, "RSD PTR ", 8) ||
      !ChecksumIsZero(Found, ACPI_ROOT_POINTER_V1_SIZE)) {
    return nullptr;
  }
  // The first sum covers only the 20 bytes of ACPI 1.0; XsdtAddress, at offset 24, is covered by
  // this one over all 36.
  if (Found->Revision >= 2 && !ChecksumIsZero(Found, sizeof(ACPI_ROOT_POINTER))) {
    return nullptr;
  }
  return Found;
}

extern "C" const ACPI_TABLE_HEADER *FindAcpiTable(const ACPI_ROOT_POINTER *Root, const CHAR8 Signature[4]) {
  // The choice is final: an XSDT that fails its checks gives null, with no second try through the
  // RSDT.
  const BOOLEAN UseXsdt = Root->Revision >= 2 && Root->XsdtAddress != 0;
  const ACPI_TABLE_HEADER *Sdt = UseXsdt ? CheckedTable(Root->XsdtAddress, "XSDT")
                                         : CheckedTable(Root->RsdtAddress, "RSDT");
  if (Sdt == nullptr) {
    return nullptr;
  }
  const UINTN EntrySize = UseXsdt ? 8 : 4;
  const UINT8 *Entries = reinterpret_cast<const UINT8 *>(Sdt) + sizeof(ACPI_TABLE_HEADER);
  // Cannot wrap, as CheckedTable refused any Length below the header's. An XSDT of 76 bytes holds
  // (76 - 36) / 8 = 5 entries.
  const UINTN Count = (Sdt->Length - sizeof(ACPI_TABLE_HEADER)) / EntrySize;
  for (UINTN Index = 0; Index < Count; ++Index) {
    UINT64 Address = 0;
    // Put together byte by byte, low byte first: the entries start at offset 36, so 8-byte ones
    // are not naturally aligned.
    for (UINTN Byte = 0; Byte < EntrySize; ++Byte) {
      Address |= (UINT64)Entries[Index * EntrySize + Byte] << (8 * Byte);
    }
    // An entry that is 0, out of reach or fails its checks is passed over, and the first match
    // wins.
    const ACPI_TABLE_HEADER *Table = CheckedTable(Address, Signature);
    if (Table != nullptr) {
      return Table;
    }
  }
  return nullptr;
}

extern "C" ACPI_FACS *FacsOfFadt(const ACPI_FADT_PREFIX *Fadt) {
  UINT64 Address = Fadt->FirmwareCtrl;
  if (FadtHolds(Fadt, __builtin_offsetof(ACPI_FADT_PREFIX, XFirmwareCtrl) + 8) && Fadt->XFirmwareCtrl != 0) {
    Address = Fadt->XFirmwareCtrl;
  }
  // The FACS has a signature and a length but no checksum.
  ACPI_FACS *Facs = AtAddress<ACPI_FACS>(Address);
  if (Facs == nullptr || !BytesEqual(Facs->Signature, "FACS", 4) || Facs->Length < sizeof(ACPI_FACS) ||
      !AcpiSpanReachable(Address, Facs->Length)) {
    return nullptr;
  }
  return Facs;
}

extern "C" const ACPI_TABLE_HEADER *DsdtOfFadt(const ACPI_FADT_PREFIX *Fadt) {
  UINT64 Address = Fadt->Dsdt;
  if (FadtHolds(Fadt, __builtin_offsetof(ACPI_FADT_PREFIX, XDsdt) + 8) && Fadt->XDsdt != 0) {
    Address = Fadt->XDsdt;
  }
  // Unlike the FACS, the DSDT has the common header, so its checksum is verified too.
  return CheckedTable(Address, "DSDT");
}

extern "C" UINT16 Pm1aControlPort(const ACPI_FADT_PREFIX *Fadt) {
  return IoBlockPort(Fadt, Fadt->XPm1aCntBlk, Fadt->Pm1aCntBlk,
                     __builtin_offsetof(ACPI_FADT_PREFIX, XPm1aCntBlk) + sizeof(ACPI_GENERIC_ADDRESS));
}

// Each block is judged by its own end, 160 here and 184 for the control block: a FADT of 170 bytes
// can give this port from the 64-bit field and the control port only from the 32-bit one.
extern "C" UINT16 Pm1aEventPort(const ACPI_FADT_PREFIX *Fadt) {
  return IoBlockPort(Fadt, Fadt->XPm1aEvtBlk, Fadt->Pm1aEvtBlk,
                     __builtin_offsetof(ACPI_FADT_PREFIX, XPm1aEvtBlk) + sizeof(ACPI_GENERIC_ADDRESS));
}

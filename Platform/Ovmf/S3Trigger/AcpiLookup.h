// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the ACPI tables the S3 trigger needs, starting from the UEFI configuration table. Every
// table is checked (signature, length, checksum) before it is used; a failed check gives null.
// Addresses above 4 GiB are not reachable from IA-32 and count as absent, and so does a table that would end
// past 4 GiB or is longer than ACPI_TABLE_LENGTH_LIMIT: its length is checked before its checksum is summed.
#ifndef PLATFORM_OVMF_S3TRIGGER_ACPILOOKUP_H_
#define PLATFORM_OVMF_S3TRIGGER_ACPILOOKUP_H_

#include "AcpiTables.h"
#include "Ovmf/Uefi/UefiSystemTable.h"

#define ACPI_ADDRESS_LIMIT 0x100000000ull  // IA-32 reaches 4 GiB
// No firmware's table comes near 16 MiB; a longer length is a lie that would have the checksum read gigabytes.
#define ACPI_TABLE_LENGTH_LIMIT 0x1000000u

extern "C" {
// Whether Length bytes from Address lie wholly below 4 GiB, with Address not 0 and Length at most the limit.
BOOLEAN AcpiSpanReachable(UINT64 Address, UINT64 Length);
// The root pointer from the ACPI 2.0 entry of the configuration table, else the ACPI 1.0 one.
const ACPI_ROOT_POINTER *FindAcpiRootPointer(const EFI_SYSTEM_TABLE *SystemTable);
// The table with this signature among the XSDT's entries (the RSDT's before ACPI 2.0).
const ACPI_TABLE_HEADER *FindAcpiTable(const ACPI_ROOT_POINTER *Root, const CHAR8 Signature[4]);
// The FADT's FACS and DSDT, each through its 64-bit field when the FADT has one that is set.
ACPI_FACS *FacsOfFadt(const ACPI_FADT_PREFIX *Fadt);
const ACPI_TABLE_HEADER *DsdtOfFadt(const ACPI_FADT_PREFIX *Fadt);
// The PM1a control and event (status) ports (0 when the FADT gives none in I/O space).
UINT16 Pm1aControlPort(const ACPI_FADT_PREFIX *Fadt);
UINT16 Pm1aEventPort(const ACPI_FADT_PREFIX *Fadt);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_ACPILOOKUP_H_

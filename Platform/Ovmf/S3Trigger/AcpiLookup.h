// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the ACPI tables the S3 trigger needs, starting from the UEFI configuration table. Every
// table is checked (signature, length, checksum) before it is used; a failed check gives null.
// Addresses above 4 GiB are not reachable from IA-32 and count as absent.
#ifndef PLATFORM_OVMF_S3TRIGGER_ACPILOOKUP_H_
#define PLATFORM_OVMF_S3TRIGGER_ACPILOOKUP_H_

#include "AcpiTables.h"
#include "Ovmf/Uefi/UefiSystemTable.h"

extern "C" {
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

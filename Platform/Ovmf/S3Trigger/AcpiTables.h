// SPDX-License-Identifier: BSD-2-Clause-Patent
// ACPI table layouts the S3 trigger reads and writes: the root pointer, the table header, the
// FADT fields up to X_PM1a_CNT_BLK, and the FACS. Packed, as ACPI lays them out.
#ifndef PLATFORM_OVMF_S3TRIGGER_ACPITABLES_H_
#define PLATFORM_OVMF_S3TRIGGER_ACPITABLES_H_

#include "PiBaseTypes.h"

#pragma pack(push, 1)

typedef struct {
  CHAR8 Signature[8];  // "RSD PTR "
  UINT8 Checksum;      // over the first 20 bytes
  CHAR8 OemId[6];
  UINT8 Revision;      // 2 and later: Length, XsdtAddress and ExtendedChecksum are valid
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
} ACPI_ROOT_POINTER;

#define ACPI_ROOT_POINTER_V1_SIZE 20u

typedef struct {
  CHAR8 Signature[4];
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  CHAR8 OemId[6];
  CHAR8 OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
} ACPI_TABLE_HEADER;

typedef struct {
  UINT8 AddressSpaceId;  // 1: system I/O
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;
  UINT64 Address;
} ACPI_GENERIC_ADDRESS;

#define ACPI_ADDRESS_SPACE_SYSTEM_IO 1u

// The FADT as far as the trigger reads it.
typedef struct {
  ACPI_TABLE_HEADER Header;  // "FACP"
  UINT32 FirmwareCtrl;       // FACS, 32-bit
  UINT32 Dsdt;
  UINT8 Reserved0;
  UINT8 PreferredPmProfile;
  UINT16 SciInt;
  UINT32 SmiCmd;
  UINT8 AcpiEnable;
  UINT8 AcpiDisable;
  UINT8 S4BiosReq;
  UINT8 PstateCnt;
  UINT32 Pm1aEvtBlk;
  UINT32 Pm1bEvtBlk;
  UINT32 Pm1aCntBlk;
  UINT32 Pm1bCntBlk;
  UINT32 Pm2CntBlk;
  UINT32 PmTmrBlk;
  UINT8 Ignored[132 - 80];   // GPE blocks up to the 64-bit fields
  UINT64 XFirmwareCtrl;
  UINT64 XDsdt;
  ACPI_GENERIC_ADDRESS XPm1aEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1bEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1aCntBlk;
} ACPI_FADT_PREFIX;

typedef struct {
  CHAR8 Signature[4];  // "FACS"
  UINT32 Length;
  UINT32 HardwareSignature;
  UINT32 FirmwareWakingVector;  // real mode: CS = vector >> 4, IP = vector & 0xF
  UINT32 GlobalLock;
  UINT32 Flags;
  UINT64 XFirmwareWakingVector;  // 0: the firmware takes the real-mode vector
  UINT8 Version;
  UINT8 Reserved0[3];
  UINT32 OspmFlags;
  UINT8 Reserved1[24];
} ACPI_FACS;

#pragma pack(pop)

static_assert(sizeof(ACPI_ROOT_POINTER) == 36, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_ROOT_POINTER, XsdtAddress) == 24, "ACPI layout");
static_assert(sizeof(ACPI_TABLE_HEADER) == 36, "ACPI layout");
static_assert(sizeof(ACPI_GENERIC_ADDRESS) == 12, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, FirmwareCtrl) == 36, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, Dsdt) == 40, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, Pm1aCntBlk) == 64, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, PmTmrBlk) == 76, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, XFirmwareCtrl) == 132, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, XDsdt) == 140, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FADT_PREFIX, XPm1aCntBlk) == 172, "ACPI layout");
static_assert(sizeof(ACPI_FADT_PREFIX) == 184, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FACS, FirmwareWakingVector) == 12, "ACPI layout");
static_assert(__builtin_offsetof(ACPI_FACS, XFirmwareWakingVector) == 24, "ACPI layout");
static_assert(sizeof(ACPI_FACS) == 64, "ACPI layout");

// PM1 status register: WAK_STS, bit 15, set by the wake from a sleep state; the OS writes 1 to clear it.
#define ACPI_PM1_STS_WAK (1u << 15)
// PM1 control register: SLP_TYP in bits 10-12, SLP_EN is bit 13.
#define ACPI_PM1_CNT_SLP_TYP_SHIFT 10u
#define ACPI_PM1_CNT_SLP_TYP_MASK (7u << ACPI_PM1_CNT_SLP_TYP_SHIFT)
#define ACPI_PM1_CNT_SLP_EN (1u << 13)
// The PM timer counts at 3.579545 MHz in (at least) 24 bits.
#define ACPI_PM_TIMER_HZ 3579545u
#define ACPI_PM_TIMER_MASK 0xFFFFFFu

#endif  // PLATFORM_OVMF_S3TRIGGER_ACPITABLES_H_

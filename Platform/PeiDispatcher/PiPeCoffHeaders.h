// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE32 and TE header fields a loader that executes in place reads, in PE/COFF and PI layout.
#ifndef PLATFORM_PEIDISPATCHER_PIPECOFFHEADERS_H_
#define PLATFORM_PEIDISPATCHER_PIPECOFFHEADERS_H_

#include "PiBaseTypes.h"

// Lays out the headers that the PE32 and TE loaders read. Those loaders take only offsets and
// sizes from the structs and fetch the values from the image's bytes with the ReadFlash helpers,
// so the order and width of the fields are what counts. The assertions at the end hold the layout
// in place at compile time.
#define EFI_IMAGE_DOS_SIGNATURE 0x5A4Du       // "MZ"
// Signatures are compared as little-endian numbers, so the first stored byte is the lowest: 'P'
// (0x50) and 'E' (0x45) read as 0x4550.
#define EFI_IMAGE_NT_SIGNATURE 0x00004550u    // "PE\0\0"
#define EFI_TE_IMAGE_HEADER_SIGNATURE 0x5A56u  // "VZ"
#define EFI_IMAGE_MACHINE_IA32 0x014Cu
#define EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC 0x010Bu
#define EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER 11u

// The 4-byte field ends at 0x40, the length the PE32 loader demands before reading it.
#define EFI_IMAGE_DOS_LFANEW_OFFSET 0x3Cu  // where the DOS header keeps the PE header's offset

typedef struct {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  // Locates the section table, which starts this many bytes after the file header.
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
} EFI_IMAGE_FILE_HEADER;

// The PE32 optional header up to the subsystem: the fields a loader in place needs.
typedef struct {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT32 BaseOfData;
  // 32 bits wide and preceded by BaseOfData only in PE32; PE32+ has a 64-bit base and no
  // BaseOfData, so the magic must be checked before this layout is used.
  UINT32 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
} EFI_IMAGE_OPTIONAL_HEADER32_PREFIX;

typedef struct {
  UINT8 Name[8];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  // Equal to VirtualAddress when the section is stored as it runs.
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
} EFI_IMAGE_SECTION_HEADER;

typedef struct {
  UINT32 VirtualAddress;
  UINT32 Size;
} EFI_IMAGE_DATA_DIRECTORY;

// TE: this header replaces the first StrippedSize bytes of the PE32 image (everything before the
// section headers); every RVA keeps its PE32 value.
typedef struct {
  UINT16 Signature;
  UINT16 Machine;
  // One byte here against two in the PE file header, so a TE image has at most 255 sections.
  UINT8 NumberOfSections;
  UINT8 Subsystem;
  // Turns RVAs into TE offsets: with 0x178 bytes stripped, RVA 0x1000 lies at 0x1000 - 0x178 +
  // 0x28 = 0xEB0.
  UINT16 StrippedSize;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  // Lies below the TE header when more than 40 bytes were stripped: a header at 0xFFF01000 with
  // 0x178 stripped needs the base 0xFFF00EB0.
  UINT64 ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2];  // base relocations, debug
} EFI_TE_IMAGE_HEADER;

static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 20, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, AddressOfEntryPoint) == 16, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, ImageBase) == 28, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, SectionAlignment) == 32, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, SizeOfImage) == 56, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, SizeOfHeaders) == 60, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, Subsystem) == 68, "PE32 layout");
// This size is also the smallest SizeOfOptionalHeader the PE32 loader accepts, so a field added to
// the prefix would refuse images that pass now.
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX) == 72, "PE32 layout");
static_assert(__builtin_offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize) == 8, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress) == 12, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_IMAGE_SECTION_HEADER, SizeOfRawData) == 16, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36, "PE/COFF layout");
// Both loaders multiply this size by the section count to find the table's end.
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40, "PE/COFF layout");
static_assert(__builtin_offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections) == 4, "PI TE layout");
static_assert(__builtin_offsetof(EFI_TE_IMAGE_HEADER, StrippedSize) == 6, "PI TE layout");
static_assert(__builtin_offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint) == 8, "PI TE layout");
static_assert(__builtin_offsetof(EFI_TE_IMAGE_HEADER, ImageBase) == 16, "PI TE layout");
static_assert(__builtin_offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) == 24, "PI TE layout");
static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 40, "PI TE layout");

#endif  // PLATFORM_PEIDISPATCHER_PIPECOFFHEADERS_H_

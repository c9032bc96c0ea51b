// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE32 loader: the image's headers lie at its start, and its image base must be that address. The
// in-place rules come in the order InPlaceImageRules.h lists them, after the checks of the headers' format.
#include "FlashBytes.h"
#include "ImageSectionTable.h"
#include "PeimImage.h"
#include "PiPeCoffHeaders.h"

namespace {

// Checks a PE32 image from the outside in: DOS header, PE signature, file header, optional header,
// section table, then the section, base and entry point rules. Header fields are read only after
// the length or offset that leads to them has been checked, so the order of these steps matters.
// The first failure fills the finding and ends the check; the caller's image is written only after
// the last check has passed.
#define FILE_FIELD(Name) __builtin_offsetof(EFI_IMAGE_FILE_HEADER, Name)
#define OPTIONAL_FIELD(Name) __builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, Name)

constexpr UINT32 kDosHeaderSize = 0x40;
constexpr UINT32 kSignatureSize = 4;
constexpr UINT32 kFileHeaderSize = sizeof(EFI_IMAGE_FILE_HEADER);
constexpr UINT32 kOptionalPrefixSize = sizeof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX);

// Value & (Value - 1) clears the lowest set bit, which leaves zero for a power of two: 0x1000 &
// 0x0FFF is 0, but 0x1800 & 0x17FF is 0x1000. Zero would pass that test too, so it is ruled out
// first.
BOOLEAN IsPowerOfTwo(UINT32 Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

}  // namespace

BOOLEAN CheckPe32Image(const UINT8 *Bytes, UINT32 Address, UINT32 Length, PEIM_IMAGE *Image,
                       DISPATCH_FINDING *Finding) {
  if (Length < kDosHeaderSize) {
    return SetFinding(Finding, FINDING_IMAGE_HEADERS, Length, kDosHeaderSize);
  }
  if (ReadFlash16(Bytes) != EFI_IMAGE_DOS_SIGNATURE) {
    return SetFinding(Finding, FINDING_DOS_SIGNATURE, ReadFlash16(Bytes), EFI_IMAGE_DOS_SIGNATURE);
  }
  const UINT32 PeOffset = ReadFlash32(Bytes + EFI_IMAGE_DOS_LFANEW_OFFSET);
  // Summed in 64 bits because the offset comes from the image: 0xFFFFFFF0 plus the 96 header bytes
  // would wrap to 0x50 in 32 bits and seem to fit.
  if ((UINT64)PeOffset + kSignatureSize + kFileHeaderSize + kOptionalPrefixSize > Length) {
    return SetFinding(Finding, FINDING_PE_OFFSET, PeOffset, Length);
  }
  const UINT8 *Pe = Bytes + PeOffset;
  if (ReadFlash32(Pe) != EFI_IMAGE_NT_SIGNATURE) {
    return SetFinding(Finding, FINDING_PE_SIGNATURE, ReadFlash32(Pe), EFI_IMAGE_NT_SIGNATURE);
  }
  const UINT8 *FileHeader = Pe + kSignatureSize;
  if (ReadFlash16(FileHeader + FILE_FIELD(Machine)) != EFI_IMAGE_MACHINE_IA32) {
    return SetFinding(Finding, FINDING_MACHINE, ReadFlash16(FileHeader + FILE_FIELD(Machine)),
                      EFI_IMAGE_MACHINE_IA32);
  }
  const UINT32 OptionalSize = ReadFlash16(FileHeader + FILE_FIELD(SizeOfOptionalHeader));
  // A longer optional header is accepted, since data directories may follow the prefix; the check
  // above has already covered the prefix's own bytes.
  if (OptionalSize < kOptionalPrefixSize) {
    return SetFinding(Finding, FINDING_OPTIONAL_HEADER_SIZE, OptionalSize, kOptionalPrefixSize);
  }
  const UINT8 *Optional = FileHeader + kFileHeaderSize;
  if (ReadFlash16(Optional + OPTIONAL_FIELD(Magic)) != EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return SetFinding(Finding, FINDING_OPTIONAL_MAGIC, ReadFlash16(Optional + OPTIONAL_FIELD(Magic)),
                      EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  }
  const UINT32 Subsystem = ReadFlash16(Optional + OPTIONAL_FIELD(Subsystem));
  if (Subsystem != EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER) {
    return SetFinding(Finding, FINDING_SUBSYSTEM, Subsystem, EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER);
  }
  const UINT32 Count = ReadFlash16(FileHeader + FILE_FIELD(NumberOfSections));
  if (Count == 0) {
    return SetFinding(Finding, FINDING_NO_SECTIONS, 0, 0);
  }
  // The table follows the optional header's stated size, not the prefix: with PeOffset 0x80 and
  // OptionalSize 0xE0 it starts at 0x178, and two sections end it at 0x1C8.
  const UINT64 TableOffset = (UINT64)PeOffset + kSignatureSize + kFileHeaderSize + OptionalSize;
  const UINT64 TableEnd = TableOffset + (UINT64)Count * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (TableEnd > Length) {
    return SetFinding(Finding, FINDING_SECTION_TABLE, 0, Length, Count);
  }
  const UINT32 SectionAlignment = ReadFlash32(Optional + OPTIONAL_FIELD(SectionAlignment));
  if (!IsPowerOfTwo(SectionAlignment)) {
    return SetFinding(Finding, FINDING_SECTION_ALIGNMENT, SectionAlignment, 0);
  }
  const UINT32 SizeOfImage = ReadFlash32(Optional + OPTIONAL_FIELD(SizeOfImage));
  if (SizeOfImage > Length) {
    return SetFinding(Finding, FINDING_IMAGE_SIZE, SizeOfImage, Length);
  }
  // The file's offsets are its RVAs when it is stored as it runs.
  const IMAGE_SECTION_TABLE Sections = {Bytes + TableOffset, Count, TableEnd, Length};
  if (!CheckSectionsInPlace(&Sections, Finding)) {
    return FALSE;
  }
  // Nothing relocates the image here, so the absolute addresses linked into it hold only at this
  // base.
  const UINT32 ImageBase = ReadFlash32(Optional + OPTIONAL_FIELD(ImageBase));
  if (ImageBase != Address) {
    return SetFinding(Finding, FINDING_IMAGE_BASE, ImageBase, Address);
  }
  const UINT32 Entry = ReadFlash32(Optional + OPTIONAL_FIELD(AddressOfEntryPoint));
  if (!CheckEntryPointInSection(&Sections, Entry, Finding)) {
    return FALSE;
  }
  *Image = PEIM_IMAGE{PEIM_IMAGE_PE32, Address, Length, Address + Entry};
  return TRUE;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TE loader. The TE header stands where the last of the StrippedSize PE32 header bytes were, so
// the image base lies StrippedSize - sizeof(TE header) below the TE header, and every RVA keeps
// its place: RVA X is stored at TE offset X - StrippedSize + sizeof(TE header).
#include "FlashBytes.h"
#include "ImageSectionTable.h"
#include "PeimImage.h"
#include "PiPeCoffHeaders.h"

namespace {

#define TE_FIELD(Name) __builtin_offsetof(EFI_TE_IMAGE_HEADER, Name)
constexpr UINT32 kTeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);

}  // namespace

BOOLEAN CheckTeImage(const UINT8 *Bytes, UINT32 Address, UINT32 Length, PEIM_IMAGE *Image,
                     DISPATCH_FINDING *Finding) {
  if (Length < kTeHeaderSize) {
    return SetFinding(Finding, FINDING_IMAGE_HEADERS, Length, kTeHeaderSize);
  }
  if (ReadFlash16(Bytes + TE_FIELD(Signature)) != EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return SetFinding(Finding, FINDING_TE_SIGNATURE, ReadFlash16(Bytes + TE_FIELD(Signature)),
                      EFI_TE_IMAGE_HEADER_SIGNATURE);
  }
  if (ReadFlash16(Bytes + TE_FIELD(Machine)) != EFI_IMAGE_MACHINE_IA32) {
    return SetFinding(Finding, FINDING_MACHINE, ReadFlash16(Bytes + TE_FIELD(Machine)), EFI_IMAGE_MACHINE_IA32);
  }
  const UINT32 Subsystem = Bytes[TE_FIELD(Subsystem)];
  if (Subsystem != EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER) {
    return SetFinding(Finding, FINDING_SUBSYSTEM, Subsystem, EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER);
  }
  const UINT32 Stripped = ReadFlash16(Bytes + TE_FIELD(StrippedSize));
  if (Stripped < kTeHeaderSize) {
    return SetFinding(Finding, FINDING_TE_STRIPPED_SIZE_SHORT, Stripped, kTeHeaderSize);
  }
  const UINT32 Count = Bytes[TE_FIELD(NumberOfSections)];
  if (Count == 0) {
    return SetFinding(Finding, FINDING_NO_SECTIONS, 0, 0);
  }
  const UINT64 TableBytes = (UINT64)Count * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (kTeHeaderSize + TableBytes > Length) {
    return SetFinding(Finding, FINDING_SECTION_TABLE, 0, Length, Count);
  }
  // In RVAs: the section table starts at StrippedSize, the stored bytes at StrippedSize less the header.
  const UINT64 FirstRva = (UINT64)Stripped - kTeHeaderSize;
  const IMAGE_SECTION_TABLE Sections = {Bytes + kTeHeaderSize, Count, Stripped + TableBytes, FirstRva + Length};
  // Only the stripped size ties the section table to the stored bytes, so the sections end where they do.
  const UINT64 SectionsEnd = SectionsStoredEnd(&Sections) - FirstRva;
  if (SectionsEnd != Length) {
    return SetFinding(Finding, FINDING_TE_STRIPPED_SIZE, Stripped, SectionsEnd, Length);
  }
  if (!CheckSectionsInPlace(&Sections, Finding)) {
    return FALSE;
  }
  const UINT64 ImageBase = ReadFlash64(Bytes + TE_FIELD(ImageBase));
  const UINT64 Expected = (UINT64)Address + kTeHeaderSize - Stripped;
  if (ImageBase != Expected) {
    return SetFinding(Finding, FINDING_TE_IMAGE_BASE, ImageBase, Expected, Stripped);
  }
  const UINT32 Entry = ReadFlash32(Bytes + TE_FIELD(AddressOfEntryPoint));
  if (!CheckEntryPointInSection(&Sections, Entry, Finding)) {
    return FALSE;
  }
  *Image = PEIM_IMAGE{PEIM_IMAGE_TE, Address, Length, (UINT32)(ImageBase + Entry)};
  return TRUE;
}

#include "ImageSectionTable.h"

#include "FlashBytes.h"
#include "PiPeCoffHeaders.h"

namespace {

#define FIELD(Name) __builtin_offsetof(EFI_IMAGE_SECTION_HEADER, Name)

struct SectionPlace {
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
};

SectionPlace ReadSection(const IMAGE_SECTION_TABLE *Sections, UINT32 Index) {
  const UINT8 *Header = Sections->Table + (UINTN)Index * sizeof(EFI_IMAGE_SECTION_HEADER);
  return SectionPlace{ReadFlash32(Header + FIELD(VirtualSize)), ReadFlash32(Header + FIELD(VirtualAddress)),
                      ReadFlash32(Header + FIELD(SizeOfRawData)), ReadFlash32(Header + FIELD(PointerToRawData))};
}

}  // namespace

BOOLEAN CheckSectionsInPlace(const IMAGE_SECTION_TABLE *Sections, DISPATCH_FINDING *Finding) {
  for (UINT32 Index = 0; Index < Sections->Count; ++Index) {
    const SectionPlace Section = ReadSection(Sections, Index);
    if (Section.VirtualSize == 0 && Section.SizeOfRawData == 0) {
      continue;  // nothing to place
    }
    // In place, the bytes at an RVA are the bytes stored at that offset of the file.
    if (Section.PointerToRawData != Section.VirtualAddress) {
      return SetFinding(Finding, FINDING_SECTION_NOT_IN_PLACE, Section.PointerToRawData, Section.VirtualAddress,
                        Index + 1);
    }
    // Flash holds no zero fill beyond what is stored.
    if (Section.VirtualSize > Section.SizeOfRawData) {
      return SetFinding(Finding, FINDING_SECTION_VIRTUAL_SIZE, Section.VirtualSize, Section.SizeOfRawData, Index + 1);
    }
    const UINT64 End = (UINT64)Section.PointerToRawData + Section.SizeOfRawData;
    if (Section.PointerToRawData < Sections->HeadersEnd || End > Sections->StoredEnd) {
      return SetFinding(Finding, FINDING_SECTION_EXTENT, Section.PointerToRawData, End, Index + 1);
    }
  }
  return TRUE;
}

BOOLEAN CheckEntryPointInSection(const IMAGE_SECTION_TABLE *Sections, UINT32 EntryPoint, DISPATCH_FINDING *Finding) {
  for (UINT32 Index = 0; Index < Sections->Count; ++Index) {
    const SectionPlace Section = ReadSection(Sections, Index);
    if (EntryPoint >= Section.VirtualAddress && EntryPoint - Section.VirtualAddress < Section.SizeOfRawData) {
      return TRUE;
    }
  }
  return SetFinding(Finding, FINDING_ENTRY_POINT, EntryPoint, 0);
}

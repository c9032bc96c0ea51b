// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ImageSectionTable.h"

#include "FlashBytes.h"
#include "InPlaceImageRules.h"
#include "PiPeCoffHeaders.h"

namespace {

#define FIELD(Name) __builtin_offsetof(EFI_IMAGE_SECTION_HEADER, Name)

struct SectionPlace {
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 Characteristics;
};

SectionPlace ReadSection(const IMAGE_SECTION_TABLE *Sections, UINT32 Index) {
  const UINT8 *Header = Sections->Table + (UINTN)Index * sizeof(EFI_IMAGE_SECTION_HEADER);
  return SectionPlace{ReadFlash32(Header + FIELD(VirtualSize)), ReadFlash32(Header + FIELD(VirtualAddress)),
                      ReadFlash32(Header + FIELD(SizeOfRawData)), ReadFlash32(Header + FIELD(PointerToRawData)),
                      ReadFlash32(Header + FIELD(Characteristics))};
}

// A section that stores nothing and needs nothing in memory has nothing to place.
BOOLEAN IsEmpty(const SectionPlace &Section) { return Section.VirtualSize == 0 && Section.SizeOfRawData == 0; }

BOOLEAN CheckSectionInPlace(const IMAGE_SECTION_TABLE *Sections, const SectionPlace &Section, UINT32 Number,
                            DISPATCH_FINDING *Finding) {
  // In place, the bytes at an RVA are the bytes stored at that offset of the file.
  if (Section.PointerToRawData != Section.VirtualAddress) {
    return SetFinding(Finding, FINDING_SECTION_NOT_IN_PLACE, Section.PointerToRawData, Section.VirtualAddress, Number);
  }
  // Flash holds no zero fill beyond what is stored.
  if (Section.VirtualSize > Section.SizeOfRawData) {
    return SetFinding(Finding, FINDING_SECTION_VIRTUAL_SIZE, Section.VirtualSize, Section.SizeOfRawData, Number);
  }
  const UINT64 End = (UINT64)Section.PointerToRawData + Section.SizeOfRawData;
  if (Section.PointerToRawData < Sections->HeadersEnd || End > Sections->StoredEnd) {
    return SetFinding(Finding, FINDING_SECTION_EXTENT, Section.PointerToRawData, End, Number);
  }
  // Flash cannot be written where the image runs.
  if ((Section.Characteristics & IN_PLACE_FORBIDDEN_SECTION_CHARACTERISTICS) != 0) {
    return SetFinding(Finding, FINDING_SECTION_WRITABLE, Section.Characteristics, 0, Number);
  }
  return TRUE;
}

// Whether section A comes before section B in RVA order, equal RVAs in table order.
BOOLEAN ComesBefore(UINT32 RvaA, UINT32 IndexA, UINT32 RvaB, UINT32 IndexB) {
  return RvaA < RvaB || (RvaA == RvaB && IndexA < IndexB);
}

// Moves (*Rva, *Index) to the next section in RVA order among those with something to place (to the
// first one when First), or returns FALSE at the end. Scanning the table at each step needs no sorted copy.
BOOLEAN NextInRvaOrder(const IMAGE_SECTION_TABLE *Sections, BOOLEAN First, UINT32 *Rva, UINT32 *Index) {
  BOOLEAN Found = FALSE;
  UINT32 BestRva = 0;
  UINT32 BestIndex = 0;
  for (UINT32 Candidate = 0; Candidate < Sections->Count; ++Candidate) {
    const SectionPlace Section = ReadSection(Sections, Candidate);
    if (IsEmpty(Section) || (!First && !ComesBefore(*Rva, *Index, Section.VirtualAddress, Candidate))) {
      continue;
    }
    if (!Found || ComesBefore(Section.VirtualAddress, Candidate, BestRva, BestIndex)) {
      Found = TRUE;
      BestRva = Section.VirtualAddress;
      BestIndex = Candidate;
    }
  }
  *Rva = BestRva;
  *Index = BestIndex;
  return Found;
}

// Each section's stored bytes are its own: walked in RVA order, none begins before the end of one walked
// before it. Every section here is already stored as it runs, so its RVAs are its stored offsets.
BOOLEAN CheckSectionsApart(const IMAGE_SECTION_TABLE *Sections, DISPATCH_FINDING *Finding) {
  UINT64 Reached = 0;  // the furthest end of the sections walked so far
  UINT32 Rva = 0;
  UINT32 Index = 0;
  for (BOOLEAN First = TRUE; NextInRvaOrder(Sections, First, &Rva, &Index); First = FALSE) {
    const UINT64 End = (UINT64)Rva + ReadSection(Sections, Index).SizeOfRawData;
    if (Rva < Reached) {
      return SetFinding(Finding, FINDING_SECTION_OVERLAP, Rva, End, Index + 1);
    }
    Reached = End > Reached ? End : Reached;
  }
  return TRUE;
}

}  // namespace

BOOLEAN CheckSectionsInPlace(const IMAGE_SECTION_TABLE *Sections, DISPATCH_FINDING *Finding) {
  for (UINT32 Index = 0; Index < Sections->Count; ++Index) {
    const SectionPlace Section = ReadSection(Sections, Index);
    if (!IsEmpty(Section) && !CheckSectionInPlace(Sections, Section, Index + 1, Finding)) {
      return FALSE;
    }
  }
  return CheckSectionsApart(Sections, Finding);
}

UINT64 SectionsStoredEnd(const IMAGE_SECTION_TABLE *Sections) {
  UINT64 End = Sections->HeadersEnd;
  for (UINT32 Index = 0; Index < Sections->Count; ++Index) {
    const SectionPlace Section = ReadSection(Sections, Index);
    const UINT64 SectionEnd = (UINT64)Section.PointerToRawData + Section.SizeOfRawData;
    End = !IsEmpty(Section) && SectionEnd > End ? SectionEnd : End;
  }
  return End;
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

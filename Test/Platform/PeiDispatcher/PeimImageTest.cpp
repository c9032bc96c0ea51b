// SPDX-License-Identifier: BSD-2-Clause-Patent
// The in-place loaders: an image linked where it lies is accepted with its entry point; each header
// that does not fit, or an image linked elsewhere, is refused naming the field; an image that cannot run
// in place is refused for the rule the packaging names for the same bytes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "DispatcherFixtures.h"
#include "Guid/MasterBootModePpi.h"
#include "PeiDispatcher/PeimImage.h"
#include "PeiDispatcher/PiPeCoffHeaders.h"

namespace tarnvale::test {
namespace {

VOID WriteField(std::vector<UINT8> *Image, size_t Offset, UINT32 Value, size_t Width) {
  for (size_t Index = 0; Index < Width; ++Index) {
    (*Image)[Offset + Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

// Where the PE32 fixture keeps its headers: the PE header at e_lfanew, the optional header after
// the signature and the file header, the section table after the optional header.
struct Pe32Layout {
  explicit Pe32Layout(const std::vector<UINT8> &Image)
      : FileHeader(Image[EFI_IMAGE_DOS_LFANEW_OFFSET] + 4u),
        Optional(FileHeader + sizeof(EFI_IMAGE_FILE_HEADER)),
        Sections(Optional + (Image[FileHeader + 16] | (Image[FileHeader + 17] << 8))) {}
  size_t File(size_t Field) const { return FileHeader + Field; }
  size_t Opt(size_t Field) const { return Optional + Field; }
  size_t Section(UINT32 Number, size_t Field) const {
    return Sections + (Number - 1) * sizeof(EFI_IMAGE_SECTION_HEADER) + Field;
  }
  size_t FileHeader, Optional, Sections;
};

#define PE_FILE(Name) __builtin_offsetof(EFI_IMAGE_FILE_HEADER, Name)
#define PE_OPT(Name) __builtin_offsetof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX, Name)
#define PE_SECTION(Name) __builtin_offsetof(EFI_IMAGE_SECTION_HEADER, Name)

TEST(Pe32Image, AcceptsAnImageLinkedWhereItLies) {
  const std::vector<UINT8> Image = LoadFixture("image.pe32");
  PEIM_IMAGE Loaded = {};
  DISPATCH_FINDING Finding = {};
  ASSERT_TRUE(CheckPe32Image(Image.data(), kFixtureImageBase, static_cast<UINT32>(Image.size()), &Loaded, &Finding))
      << FindingText(Finding);
  EXPECT_EQ(Loaded.Format, PEIM_IMAGE_PE32);
  EXPECT_EQ(Loaded.Base, kFixtureImageBase);
  EXPECT_EQ(Loaded.Size, Image.size());
  EXPECT_EQ(Loaded.EntryPoint, kFixtureImageBase + kFixtureEntryRva);
}

TEST(Pe32Image, RefusesAHeaderThatDoesNotFitNamingTheField) {
  const std::vector<UINT8> Good = LoadFixture("image.pe32");
  const Pe32Layout At(Good);
  const UINT32 Size = static_cast<UINT32>(Good.size());
  struct Field {
    size_t Offset;
    size_t Width;
    UINT32 Value;
  };
  const struct {
    const char *What;
    std::vector<Field> Writes;
    DISPATCH_FAULT Fault;
    UINT64 Found;
    UINT64 Expected;
  } Cases[] = {
      {"DOS signature", {{0, 2, 0x4D5A}}, FINDING_DOS_SIGNATURE, 0x4D5A, EFI_IMAGE_DOS_SIGNATURE},
      {"PE offset", {{EFI_IMAGE_DOS_LFANEW_OFFSET, 4, 0x1000}}, FINDING_PE_OFFSET, 0x1000, Size},
      {"PE signature", {{At.FileHeader - 4, 4, 0x00004551}}, FINDING_PE_SIGNATURE, 0x4551, EFI_IMAGE_NT_SIGNATURE},
      {"machine", {{At.File(PE_FILE(Machine)), 2, 0x8664}}, FINDING_MACHINE, 0x8664, EFI_IMAGE_MACHINE_IA32},
      {"optional size", {{At.File(PE_FILE(SizeOfOptionalHeader)), 2, 0x40}}, FINDING_OPTIONAL_HEADER_SIZE, 0x40,
       sizeof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX)},
      {"magic", {{At.Opt(PE_OPT(Magic)), 2, 0x20B}}, FINDING_OPTIONAL_MAGIC, 0x20B, EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC},
      {"subsystem", {{At.Opt(PE_OPT(Subsystem)), 2, 10}}, FINDING_SUBSYSTEM, 10, 11},
      {"image size", {{At.Opt(PE_OPT(SizeOfImage)), 4, 0x1000}}, FINDING_IMAGE_SIZE, 0x1000, Size},
      {"section count", {{At.File(PE_FILE(NumberOfSections)), 2, 0x100}}, FINDING_SECTION_TABLE, 0, Size},
      {"not in place", {{At.Section(1, PE_SECTION(PointerToRawData)), 4, 0x220}}, FINDING_SECTION_NOT_IN_PLACE, 0x220,
       0x200},
      {"zero fill", {{At.Section(1, PE_SECTION(VirtualSize)), 4, 0x60}}, FINDING_SECTION_VIRTUAL_SIZE, 0x60, 0x40},
      {"past the end", {{At.Section(2, PE_SECTION(SizeOfRawData)), 4, 0x40}}, FINDING_SECTION_EXTENT, 0x240, 0x280},
      {"entry in the headers", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 4, 0x100}}, FINDING_ENTRY_POINT, 0x100, 0},
      {"section in the headers",
       {{At.Section(1, PE_SECTION(PointerToRawData)), 4, 0x100}, {At.Section(1, PE_SECTION(VirtualAddress)), 4, 0x100}},
       FINDING_SECTION_EXTENT, 0x100, 0x140},
      {"entry past the sections", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 4, 0x260}}, FINDING_ENTRY_POINT, 0x260, 0},
      {"image base", {{At.Opt(PE_OPT(ImageBase)), 4, kFixtureImageBase + 0x10000}}, FINDING_IMAGE_BASE,
       kFixtureImageBase + 0x10000, kFixtureImageBase},
      // One byte past each edge the image reaches (.text at 0x200, 0x40 bytes; .reloc at 0x240, 0x20 bytes;
      // the section table ends at 0x188; 0x260 bytes stored).
      {"optional header a byte short", {{At.File(PE_FILE(SizeOfOptionalHeader)), 2, 0x47}},
       FINDING_OPTIONAL_HEADER_SIZE, 0x47, sizeof(EFI_IMAGE_OPTIONAL_HEADER32_PREFIX)},
      {"image size a byte over", {{At.Opt(PE_OPT(SizeOfImage)), 4, Size + 1}}, FINDING_IMAGE_SIZE, Size + 1, Size},
      {"a byte of zero fill", {{At.Section(1, PE_SECTION(VirtualSize)), 4, 0x41}}, FINDING_SECTION_VIRTUAL_SIZE, 0x41,
       0x40},
      {"a byte into the section table",
       {{At.Section(1, PE_SECTION(VirtualAddress)), 4, 0x187}, {At.Section(1, PE_SECTION(PointerToRawData)), 4, 0x187},
        {At.Section(1, PE_SECTION(SizeOfRawData)), 4, 0xB9}},
       FINDING_SECTION_EXTENT, 0x187, 0x240},
      {"a byte past the end", {{At.Section(2, PE_SECTION(SizeOfRawData)), 4, 0x21}}, FINDING_SECTION_EXTENT, 0x240,
       0x261},
      {"a byte over the next section", {{At.Section(1, PE_SECTION(SizeOfRawData)), 4, 0x41}}, FINDING_SECTION_OVERLAP,
       0x240, 0x260},
      {"entry a byte before a section", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 4, 0x1FF}}, FINDING_ENTRY_POINT, 0x1FF,
       0},
      // A section with one of its sizes 0 still has something to place, and is judged.
      {"stores nothing, needs bytes", {{At.Section(2, PE_SECTION(SizeOfRawData)), 4, 0}},
       FINDING_SECTION_VIRTUAL_SIZE, 0x10, 0},
      {"needs nothing, stores writable bytes",
       {{At.Section(2, PE_SECTION(VirtualSize)), 4, 0}, {At.Section(2, PE_SECTION(Characteristics)), 4, 0xC0000040}},
       FINDING_SECTION_WRITABLE, 0xC0000040, 0},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Image = Good;
    for (const Field &Write : Case.Writes) {
      WriteField(&Image, Write.Offset, Write.Value, Write.Width);
    }
    PEIM_IMAGE Loaded = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_FALSE(CheckPe32Image(Image.data(), kFixtureImageBase, Size, &Loaded, &Finding)) << Case.What;
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.What << ": " << FindingText(Finding);
    EXPECT_EQ(Finding.Found, Case.Found) << Case.What;
    EXPECT_EQ(Finding.Expected, Case.Expected) << Case.What;
  }
}

// Each rule at the edge it allows: a section starting at the section table's end, an entry point at a
// section's first or last byte, a section alignment of 1, a section that needs no bytes in memory.
TEST(Pe32Image, AcceptsAnImageAtEachEdgeOfTheInPlaceRules) {
  const std::vector<UINT8> Good = LoadFixture("image.pe32");
  const Pe32Layout At(Good);
  const UINT32 Size = static_cast<UINT32>(Good.size());
  const struct {
    const char *What;
    std::vector<std::pair<size_t, UINT32>> Writes;  // 32-bit fields
    UINT32 EntryRva;
  } Cases[] = {
      {"section at the table's end",
       {{At.Section(1, PE_SECTION(VirtualAddress)), 0x188}, {At.Section(1, PE_SECTION(PointerToRawData)), 0x188},
        {At.Section(1, PE_SECTION(SizeOfRawData)), 0xB8}},
       kFixtureEntryRva},
      {"entry at a section's last byte", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 0x25F}}, 0x25F},
      {"entry at the last section's first byte", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 0x240}}, 0x240},
      {"entry at the first section's last byte", {{At.Opt(PE_OPT(AddressOfEntryPoint)), 0x23F}}, 0x23F},
      {"section alignment 1", {{At.Opt(PE_OPT(SectionAlignment)), 1}}, kFixtureEntryRva},
      {"nothing needed in memory", {{At.Section(2, PE_SECTION(VirtualSize)), 0}}, kFixtureEntryRva},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Image = Good;
    for (const auto &[Offset, Value] : Case.Writes) {
      WriteField(&Image, Offset, Value, 4);
    }
    PEIM_IMAGE Loaded = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_TRUE(CheckPe32Image(Image.data(), kFixtureImageBase, Size, &Loaded, &Finding))
        << Case.What << ": " << FindingText(Finding);
    EXPECT_EQ(Loaded.EntryPoint, kFixtureImageBase + Case.EntryRva) << Case.What;
  }
}

TEST(Pe32Image, RefusesAnImageLinkedElsewhereOrCutShort) {
  const std::vector<UINT8> Image = LoadFixture("image.pe32");
  PEIM_IMAGE Loaded = {};
  DISPATCH_FINDING Finding = {};
  Finding.Subject = DISPATCH_SUBJECT_PE32_IMAGE;
  Finding.Address = kFixtureImageBase + 0x10000;
  ASSERT_FALSE(CheckPe32Image(Image.data(), Finding.Address, static_cast<UINT32>(Image.size()), &Loaded, &Finding));
  EXPECT_EQ(Finding.Fault, FINDING_IMAGE_BASE);
  EXPECT_NE(FindingText(Finding).find(": the image base is 0xFFFE1000, expected 0xFFFF1000"), std::string::npos)
      << FindingText(Finding);
  // Cut inside the DOS header, the optional header, the sections: each in a buffer of just that size.
  const struct {
    size_t Length;
    DISPATCH_FAULT Fault;
  } Cuts[] = {{0x20, FINDING_IMAGE_HEADERS}, {0x90, FINDING_PE_OFFSET}, {0x240, FINDING_IMAGE_SIZE},
              // At each edge: the DOS header (0x40), the optional header's fields (to 0xA0), the table (0x188).
              {0x3F, FINDING_IMAGE_HEADERS},   {0x40, FINDING_PE_OFFSET},   {0x9F, FINDING_PE_OFFSET},
              {0xA0, FINDING_SECTION_TABLE},   {0x187, FINDING_SECTION_TABLE}, {0x188, FINDING_IMAGE_SIZE}};
  for (const auto &Cut : Cuts) {
    const std::vector<UINT8> Bytes(Image.begin(), Image.begin() + static_cast<std::ptrdiff_t>(Cut.Length));
    EXPECT_FALSE(CheckPe32Image(Bytes.data(), kFixtureImageBase, static_cast<UINT32>(Cut.Length), &Loaded, &Finding))
        << Cut.Length;
    EXPECT_EQ(Finding.Fault, Cut.Fault) << Cut.Length << ": " << FindingText(Finding);
    char Stored[32];  // each wording names the bytes there are
    snprintf(Stored, sizeof(Stored), " 0x%zX bytes", Cut.Length);
    EXPECT_NE(FindingText(Finding).find(Stored), std::string::npos) << FindingText(Finding);
  }
}

// image.te: the TE form of image.pe32. Its header lies StrippedSize - 40 bytes above the image base.
#define TE_FIELD(Name) __builtin_offsetof(EFI_TE_IMAGE_HEADER, Name)
constexpr size_t kTeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);

UINT32 StrippedSizeOf(const std::vector<UINT8> &Te) { return Te[TE_FIELD(StrippedSize)] | (Te[TE_FIELD(StrippedSize) + 1] << 8); }

UINT32 TeHeaderAddress(const std::vector<UINT8> &Te) {
  return kFixtureImageBase + StrippedSizeOf(Te) - static_cast<UINT32>(kTeHeaderSize);
}

TEST(TeImage, AcceptsATeImageWhoseHeaderLiesWhereItsBaseAndStrippedSizePutIt) {
  const std::vector<UINT8> Te = LoadFixture("image.te");
  PEIM_IMAGE Loaded = {};
  DISPATCH_FINDING Finding = {};
  ASSERT_TRUE(CheckTeImage(Te.data(), TeHeaderAddress(Te), static_cast<UINT32>(Te.size()), &Loaded, &Finding))
      << FindingText(Finding);
  EXPECT_EQ(Loaded.Format, PEIM_IMAGE_TE);
  EXPECT_EQ(Loaded.Base, TeHeaderAddress(Te));
  EXPECT_EQ(Loaded.Size, Te.size());
  // The entry point keeps its PE32 address: the RVA from the image base, not from the TE header.
  EXPECT_EQ(Loaded.EntryPoint, kFixtureImageBase + kFixtureEntryRva);
}

TEST(TeImage, RefusesABrokenTeHeaderNamingTheField) {
  const std::vector<UINT8> Good = LoadFixture("image.te");
  const UINT32 Stripped = StrippedSizeOf(Good);
  const UINT32 Size = static_cast<UINT32>(Good.size());
  const size_t FirstSection = kTeHeaderSize;
  const struct {
    const char *What;
    size_t Offset;
    size_t Width;
    UINT32 Value;
    DISPATCH_FAULT Fault;
    UINT64 Found;
    UINT64 Expected;
  } Cases[] = {
      {"signature", TE_FIELD(Signature), 2, 0x5A4D, FINDING_TE_SIGNATURE, 0x5A4D, EFI_TE_IMAGE_HEADER_SIGNATURE},
      {"machine", TE_FIELD(Machine), 2, 0x8664, FINDING_MACHINE, 0x8664, EFI_IMAGE_MACHINE_IA32},
      {"subsystem", TE_FIELD(Subsystem), 1, 10, FINDING_SUBSYSTEM, 10, 11},
      {"stripped size below the header", TE_FIELD(StrippedSize), 2, 0x20, FINDING_TE_STRIPPED_SIZE_SHORT, 0x20,
       kTeHeaderSize},
      // Found: the stripped size; expected: where the sections end, as offsets from the TE header. 8 short: the
      // sections end 8 bytes past what is stored; over: before it; far over: the section table's own end does.
      {"stripped size 8 short", TE_FIELD(StrippedSize), 2, Stripped - 8, FINDING_TE_STRIPPED_SIZE, Stripped - 8,
       Size + 8},
      {"stripped size 8 over", TE_FIELD(StrippedSize), 2, Stripped + 8, FINDING_TE_STRIPPED_SIZE, Stripped + 8,
       Size - 8},
      {"stripped size far over", TE_FIELD(StrippedSize), 2, Stripped + 0x100, FINDING_TE_STRIPPED_SIZE,
       Stripped + 0x100, kTeHeaderSize + 2 * sizeof(EFI_IMAGE_SECTION_HEADER)},
      // At the TE header's own size nothing is stripped but the header: the sections no longer fit either.
      {"stripped size of the header", TE_FIELD(StrippedSize), 2, kTeHeaderSize, FINDING_TE_STRIPPED_SIZE,
       kTeHeaderSize, Size + Stripped - kTeHeaderSize},
      {"stripped size below the header by 1", TE_FIELD(StrippedSize), 2, kTeHeaderSize - 1,
       FINDING_TE_STRIPPED_SIZE_SHORT, kTeHeaderSize - 1, kTeHeaderSize},
      {"section count", TE_FIELD(NumberOfSections), 1, 0xFF, FINDING_SECTION_TABLE, 0, Size},
      {"not in place", FirstSection + PE_SECTION(PointerToRawData), 4, 0x220, FINDING_SECTION_NOT_IN_PLACE, 0x220,
       0x200},
      {"entry in the headers", TE_FIELD(AddressOfEntryPoint), 4, 0x100, FINDING_ENTRY_POINT, 0x100, 0},
      {"image base", TE_FIELD(ImageBase), 4, kFixtureImageBase + 0x10000, FINDING_TE_IMAGE_BASE,
       kFixtureImageBase + 0x10000, kFixtureImageBase},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Te = Good;
    WriteField(&Te, Case.Offset, Case.Value, Case.Width);
    PEIM_IMAGE Loaded = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_FALSE(CheckTeImage(Te.data(), TeHeaderAddress(Good), Size, &Loaded, &Finding)) << Case.What;
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.What << ": " << FindingText(Finding);
    EXPECT_EQ(Finding.Found, Case.Found) << Case.What;
    EXPECT_EQ(Finding.Expected, Case.Expected) << Case.What;
  }
  // Cut inside the TE header, at its end, a byte short of the section table's end (0x78), at it.
  const struct {
    size_t Length;
    DISPATCH_FAULT Fault;
  } Cuts[] = {{kTeHeaderSize - 1, FINDING_IMAGE_HEADERS},
              {kTeHeaderSize, FINDING_SECTION_TABLE},
              {kTeHeaderSize + 2 * sizeof(EFI_IMAGE_SECTION_HEADER) - 1, FINDING_SECTION_TABLE},
              {kTeHeaderSize + 2 * sizeof(EFI_IMAGE_SECTION_HEADER), FINDING_TE_STRIPPED_SIZE}};
  for (const auto &Cut : Cuts) {
    const std::vector<UINT8> Bytes(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Cut.Length));
    PEIM_IMAGE Loaded = {};
    DISPATCH_FINDING Finding = {};
    ASSERT_FALSE(CheckTeImage(Bytes.data(), TeHeaderAddress(Good), static_cast<UINT32>(Cut.Length), &Loaded, &Finding))
        << Cut.Length;
    EXPECT_EQ(Finding.Fault, Cut.Fault) << Cut.Length << ": " << FindingText(Finding);
  }
}

TEST(TeImage, AcceptsAnEntryPointAtTheLastByteOfTheLastSection) {
  std::vector<UINT8> Te = LoadFixture("image.te");
  WriteField(&Te, TE_FIELD(AddressOfEntryPoint), 0x25F, 4);
  PEIM_IMAGE Loaded = {};
  DISPATCH_FINDING Finding = {};
  ASSERT_TRUE(CheckTeImage(Te.data(), TeHeaderAddress(Te), static_cast<UINT32>(Te.size()), &Loaded, &Finding))
      << FindingText(Finding);
  EXPECT_EQ(Loaded.EntryPoint, kFixtureImageBase + 0x25F);
  WriteField(&Te, TE_FIELD(AddressOfEntryPoint), 0x260, 4);
  ASSERT_FALSE(CheckTeImage(Te.data(), TeHeaderAddress(Te), static_cast<UINT32>(Te.size()), &Loaded, &Finding));
  EXPECT_EQ(Finding.Fault, FINDING_ENTRY_POINT);
}

// The lines of a manifest make_fixtures.py wrote, each split at its tabs.
std::vector<std::vector<std::string>> ManifestLines(const char *Name) {
  const std::vector<UINT8> Bytes = LoadFixture(Name);
  std::istringstream Lines(std::string(Bytes.begin(), Bytes.end()));
  std::vector<std::vector<std::string>> Out;
  for (std::string Line; std::getline(Lines, Line);) {
    std::vector<std::string> Fields;
    std::istringstream Parts(Line);
    for (std::string Field; std::getline(Parts, Field, '\t');) {
      Fields.push_back(Field);
    }
    Out.push_back(Fields);
  }
  return Out;
}

// make_fixtures.py asked the packaging library to place each broken file where it lies, and wrote down
// its one-line answer: {fixture: answer}.
std::map<std::string, std::string> PackagingAnswers() {
  std::map<std::string, std::string> Answers;
  for (const std::vector<std::string> &Line : ManifestLines("in_place_refusals.txt")) {
    Answers[Line.at(0)] = Line.size() > 1 ? Line[1] : "";
  }
  return Answers;
}

// What a one-line refusal says after its subject ("the PE32 image of file ... at 0x...: ").
std::string RuleOf(const std::string &Text) {
  const size_t Colon = Text.find(": ");
  return Colon == std::string::npos ? "" : Text.substr(Colon + 2);
}

DispatchRecord DispatchSealed(const std::vector<UINT8> &Bytes, PPI_DATABASE *Ppis) {
  const EFI_GUID MasterBootMode = EFI_PEI_MASTER_BOOT_MODE_PPI_GUID;
  InstallPpiGuid(Ppis, &MasterBootMode);
  DispatchRecord Record(Ppis);
  Record.Run(RegionOf(Bytes));
  return Record;
}

// Images that cannot run in place, their headers changed inside a packaged volume and the file's checksums
// sealed again: one rule broken, or several and the first one tried named. Each side names the same rule.
TEST(InPlaceRules, TheLoaderRefusesForTheRuleThePackagingNamesForTheSameImage) {
  const std::map<std::string, std::string> Packaging = PackagingAnswers();
  const DISPATCH_SUBJECT Pe32 = DISPATCH_SUBJECT_PE32_IMAGE;
  const DISPATCH_SUBJECT Te = DISPATCH_SUBJECT_TE_IMAGE;
  const struct {
    const char *Name;
    DISPATCH_SUBJECT Subject;
    DISPATCH_FAULT Fault;
    std::string Rule;
  } Cases[] = {
      {"in_place_no_sections.fv", Pe32, FINDING_NO_SECTIONS, "the image has no sections"},
      {"in_place_alignment_0.fv", Pe32, FINDING_SECTION_ALIGNMENT, "the section alignment is 0x0, not a power of two"},
      {"in_place_alignment_48.fv", Pe32, FINDING_SECTION_ALIGNMENT, "the section alignment is 0x30, not a power of two"},
      {"in_place_writable.fv", Pe32, FINDING_SECTION_WRITABLE,
       "section 1 is writable or uninitialised (characteristics 0xE0000020)"},
      {"in_place_uninitialised.fv", Pe32, FINDING_SECTION_WRITABLE,
       "section 1 is writable or uninitialised (characteristics 0x60000080)"},
      {"in_place_overlap.fv", Pe32, FINDING_SECTION_OVERLAP,
       "section 2 (offsets 0x240 to 0x260) overlaps another section's stored bytes"},
      // Section 1 now starts inside section 2: in RVA order it comes second, so it is the one named. Its
      // entry point lies in neither, which comes later.
      {"in_place_overlap_rva_order.fv", Pe32, FINDING_SECTION_OVERLAP,
       "section 1 (offsets 0x250 to 0x260) overlaps another section's stored bytes"},
      {"in_place_no_sections_alignment_0.fv", Pe32, FINDING_NO_SECTIONS, "the image has no sections"},
      {"in_place_alignment_0_image_size.fv", Pe32, FINDING_SECTION_ALIGNMENT,
       "the section alignment is 0x0, not a power of two"},
      // Each section's own rules before any overlap; all of section 1's before section 2's.
      {"in_place_overlap_writable.fv", Pe32, FINDING_SECTION_WRITABLE,
       "section 2 is writable or uninitialised (characteristics 0xC0000040)"},
      {"in_place_writable_zero_fill.fv", Pe32, FINDING_SECTION_WRITABLE,
       "section 1 is writable or uninitialised (characteristics 0xE0000020)"},
      {"in_place_te_no_sections.fv", Te, FINDING_NO_SECTIONS, "the image has no sections"},
      {"in_place_te_writable.fv", Te, FINDING_SECTION_WRITABLE,
       "section 1 is writable or uninitialised (characteristics 0xE0000020)"},
      {"in_place_te_overlap.fv", Te, FINDING_SECTION_OVERLAP,
       "section 2 (offsets 0x240 to 0x260) overlaps another section's stored bytes"},
      // Needing nothing in memory, it still stores bytes: no empty section.
      {"in_place_writable_nothing_in_memory.fv", Pe32, FINDING_SECTION_WRITABLE,
       "section 2 is writable or uninitialised (characteristics 0xC0000040)"},
      {"in_place_te_writable_nothing_in_memory.fv", Te, FINDING_SECTION_WRITABLE,
       "section 2 is writable or uninitialised (characteristics 0xC0000040)"},
      // Section 1 moved onto section 2's RVA: of equal RVAs the later in the table is named.
      {"in_place_overlap_same_rva.fv", Pe32, FINDING_SECTION_OVERLAP,
       "section 2 (offsets 0x240 to 0x260) overlaps another section's stored bytes"},
      {"in_place_te_overlap_same_rva.fv", Te, FINDING_SECTION_OVERLAP,
       "section 2 (offsets 0x240 to 0x260) overlaps another section's stored bytes"},
  };
  for (const auto &Case : Cases) {
    PPI_DATABASE Ppis = {};
    const DispatchRecord Record = DispatchSealed(LoadFixture(Case.Name), &Ppis);
    EXPECT_TRUE(Record.Dispatched.empty()) << Case.Name;
    ASSERT_EQ(Record.Refusals.size(), 1u) << Case.Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    const std::string Text = FindingText(Finding);
    const std::string Form = Case.Subject == Pe32 ? "PE32" : "TE";
    EXPECT_EQ(Finding.Subject, Case.Subject) << Case.Name;
    EXPECT_EQ(Finding.Fault, Case.Fault) << Case.Name << ": " << Text;
    EXPECT_EQ(Text.rfind("the " + Form + " image of file 6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871 at 0x", 0), 0u) << Text;
    EXPECT_EQ(RuleOf(Text), Case.Rule) << Case.Name;
    const std::string Answer = Packaging.count(Case.Name) != 0 ? Packaging.at(Case.Name) : "(no answer)";
    EXPECT_EQ(Answer.rfind("the " + Form + " image ", 0), 0u) << Case.Name << ": " << Answer;
    EXPECT_EQ(RuleOf(Answer), Case.Rule) << Case.Name << ": the packaging said " << Answer;
  }
}

// Every in-place rule broken alone, and every two together, in sealed packaged volumes (make_fixtures.py's
// rule_breaks, each one byte past its edge where it has one: section 1 starting inside the section table or
// stored early, section 2 running past the stored bytes or stored early, either one needing a byte more in
// memory or writable, section 1 running a byte into section 2, the entry point a byte before section 1, no
// sections, a section alignment of 0x30, an image size a byte too large, a TE stripped size 8 too large). The
// manifest names the rule tried first in InPlaceImageRules.h's order; the loader must name it, for the same
// section, and in the words the packaging used for the same bytes.
TEST(InPlaceRules, OfTwoBrokenRulesBothSidesNameTheOneTriedFirst) {
  const std::map<std::string, DISPATCH_FAULT> Faults = {
      {"NO_SECTIONS", FINDING_NO_SECTIONS},
      {"SECTION_ALIGNMENT", FINDING_SECTION_ALIGNMENT},
      {"IMAGE_SIZE", FINDING_IMAGE_SIZE},
      {"TE_STRIPPED_SIZE", FINDING_TE_STRIPPED_SIZE},
      {"SECTION_NOT_IN_PLACE", FINDING_SECTION_NOT_IN_PLACE},
      {"SECTION_VIRTUAL_SIZE", FINDING_SECTION_VIRTUAL_SIZE},
      {"SECTION_EXTENT", FINDING_SECTION_EXTENT},
      {"SECTION_WRITABLE", FINDING_SECTION_WRITABLE},
      {"SECTION_OVERLAP", FINDING_SECTION_OVERLAP},
      {"ENTRY_POINT", FINDING_ENTRY_POINT},
  };
  const std::vector<std::vector<std::string>> Lines = ManifestLines("in_place_pairs.txt");
  ASSERT_FALSE(Lines.empty());
  for (const std::vector<std::string> &Line : Lines) {
    ASSERT_EQ(Line.size(), 4u);
    const std::string &Name = Line[0];
    const std::string &Answer = Line[3];
    const bool Te = Name.rfind("in_place_te_", 0) == 0;
    ASSERT_EQ(Faults.count(Line[1]), 1u) << Name << ": " << Line[1];
    PPI_DATABASE Ppis = {};
    const DispatchRecord Record = DispatchSealed(LoadFixture(Name), &Ppis);
    EXPECT_TRUE(Record.Dispatched.empty()) << Name;
    ASSERT_EQ(Record.Refusals.size(), 1u) << Name;
    const DISPATCH_FINDING &Finding = Record.Refusals[0];
    const std::string Text = FindingText(Finding);
    EXPECT_EQ(Finding.Subject, Te ? DISPATCH_SUBJECT_TE_IMAGE : DISPATCH_SUBJECT_PE32_IMAGE) << Name;
    EXPECT_EQ(Finding.Fault, Faults.at(Line[1])) << Name << ": " << Text;
    if (Line[2] != "0") {
      EXPECT_EQ(Finding.Detail, std::stoul(Line[2])) << Name << ": " << Text;
    }
    EXPECT_EQ(Answer.rfind(Te ? "the TE image " : "the PE32 image ", 0), 0u) << Name << ": " << Answer;
    EXPECT_EQ(RuleOf(Text), RuleOf(Answer)) << Name << ": the packaging said " << Answer;
  }
}

// A third section header that stores nothing and needs nothing, at an RVA inside section 1, stored past
// the image's end, and writable: there is nothing of it to place, so neither side counts it.
TEST(InPlaceRules, AnEmptySectionCountsOnNeitherSide) {
  const std::map<std::string, std::string> Packaging = PackagingAnswers();
  const struct {
    std::string Name;
    const char *Sound;  // the volume it was made from
  } Cases[] = {{"in_place_empty_section.fv", "peim.fv"}, {"in_place_te_empty_section.fv", "peim_te.fv"}};
  for (const auto &Case : Cases) {
    PPI_DATABASE Ppis = {};
    const DispatchRecord Record = DispatchSealed(LoadFixture(Case.Name), &Ppis);
    EXPECT_TRUE(Record.Refusals.empty()) << Case.Name << ": " << FindingText(Record.Refusals.at(0));
    ASSERT_EQ(Record.Dispatched.size(), 1u) << Case.Name;
    PPI_DATABASE SoundPpis = {};
    const DispatchRecord Sound = DispatchSealed(LoadFixture(Case.Sound), &SoundPpis);
    ASSERT_EQ(Sound.Dispatched.size(), 1u) << Case.Sound;
    EXPECT_EQ(Record.Dispatched[0].Image.EntryPoint, Sound.Dispatched[0].Image.EntryPoint) << Case.Name;
    EXPECT_EQ(Packaging.count(Case.Name) != 0 ? Packaging.at(Case.Name) : "(no answer)", "placed") << Case.Name;
  }
}

}  // namespace
}  // namespace tarnvale::test

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "StatusCodeListener/DebugRecordRenderer.h"

namespace {

// Records are built by hand here, slot by slot, so the renderer is tested apart from the packer.
struct Record {
  // Sized to end exactly where the format text begins, so Format can append to it. Argument bytes
  // no slot has filled stay zero.
  std::vector<UINT8> Bytes = std::vector<UINT8>(DEBUG_RECORD_FORMAT_OFFSET, 0);
  size_t Cursor = DEBUG_RECORD_ARGUMENTS_OFFSET;

  // Copies the low Width bytes of Value, which relies on a little-endian target, and packs slots
  // with no alignment padding: a U32 followed by a Ptr puts the pointer four bytes in. The cursor
  // is not checked against the end of Bytes, so a test must keep its slots within the argument
  // area.
  Record &Slot(UINT64 Value, size_t Width) {
    std::memcpy(Bytes.data() + Cursor, &Value, Width);
    Cursor += Width;
    return *this;
  }
  Record &U32(UINT32 Value) { return Slot(Value, 4); }
  Record &U64(UINT64 Value) { return Slot(Value, 8); }
  Record &Ptr(const VOID *Pointer) { return Slot(reinterpret_cast<UINTN>(Pointer), sizeof(VOID *)); }
  // A status is as wide as a pointer in UEFI and carries its error flag in the top bit, so a fixed
  // four-byte slot would lose that flag on 64-bit builds.
  Record &Status(EFI_STATUS Value) { return Slot(Value, sizeof(EFI_STATUS)); }
  // Works on a copy and leaves the slots untouched. The + 1 brings the NUL along, making it the
  // last byte of the record.
  std::vector<UINT8> Format(const char *Text) const {
    std::vector<UINT8> Out = Bytes;
    Out.insert(Out.end(), Text, Text + std::strlen(Text) + 1);
    return Out;
  }
};

// The test's own notion of trusted memory: exactly the objects it names.
struct TrustedObjects {
  std::vector<std::pair<const UINT8 *, size_t>> Objects;
  static BOOLEAN Read(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length) {
    for (const auto &[Base, Size] : static_cast<TrustedObjects *>(Context)->Objects) {
      const UINTN First = reinterpret_cast<UINTN>(Base);
      // The order of the tests matters because the arithmetic is unsigned: Size - Length is
      // computed only once Length is known to fit. For the 13 bytes of kName, a 4-byte read at
      // offset 9 passes (9 <= 9) and one at offset 10 fails.
      if (Address >= First && Length <= Size && Address - First <= Size - Length) {
        std::memcpy(Buffer, reinterpret_cast<const VOID *>(Address), Length);
        return TRUE;
      }
    }
    // A read has to fit inside a single object. One that straddles an end is refused whole, with
    // Buffer left unwritten.
    return FALSE;
  }
};

const char kName[] = "TarnvaleInit";
const CHAR16 kWide[] = {'W', 'i', 'd', 'e', 0};
const EFI_GUID kGuid = {0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};
// The year is little-endian, 0x07E8 = 2024, followed by one byte each for month, day, hour, minute
// and second. The single-digit minute and second make the expected text depend on zero padding.
const UINT8 kTime[16] = {0xE8, 0x07, 12, 22, 16, 5, 9, 0};  // 2024-12-22 16:05:09

struct RenderOutput {
  std::string Text;
  DEBUG_RENDER_RESULT Result;
};

// Capacity counts the terminating NUL, so it must be at least 1. The trusted objects are rebuilt
// on each call and outlive the renderer's use of them.
RenderOutput Render(const std::vector<UINT8> &Bytes, size_t Capacity = 512) {
  TrustedObjects Trusted;
  Trusted.Objects = {{reinterpret_cast<const UINT8 *>(kName), sizeof(kName)},
                     {reinterpret_cast<const UINT8 *>(kWide), sizeof(kWide)},
                     {reinterpret_cast<const UINT8 *>(&kGuid), sizeof(kGuid)},
                     {kTime, sizeof(kTime)}};
  const DEBUG_MEMORY_READER Reader = {TrustedObjects::Read, &Trusted};
  // Filled with a non-zero byte so that the terminator check below can pass only if the renderer
  // wrote the NUL itself.
  std::vector<CHAR8> Text(Capacity, 'X');
  RenderOutput Out;
  Out.Result = RenderDebugRecord(Bytes.data(), Bytes.size(), &Reader, Text.data(), Text.size());
  // The text is taken by the reported length, not by searching for a NUL, so a wrong Length shows
  // up in the comparison.
  Out.Text.assign(Text.data(), Out.Result.Length);
  EXPECT_EQ(Text[Out.Result.Length], '\0');
  return Out;
}

struct Case {
  const char *Format;
  Record Args;
  const char *Expected;
};

TEST(RenderDebugRecord, EachConversion) {
  // Each row's slots must match what its format consumes, in order and width: %c and %d take four
  // bytes, the l and L forms eight. Negative values are stored as two's complement, so -7 goes in
  // as 0xFFFFFFF9. The last three rows have no valid conversion to perform and expect the text
  // echoed unchanged.
  const Case Cases[] = {
      {"%a: hello\n", Record().Ptr(kName), "TarnvaleInit: hello\n"},
      {"[%s]", Record().Ptr(kName), "[TarnvaleInit]"},
      {"[%S]", Record().Ptr(kWide), "[Wide]"},
      {"%c%c", Record().U32('o').U32('k'), "ok"},
      {"%d %d", Record().U32(42).U32(static_cast<UINT32>(-7)), "42 -7"},
      {"%u", Record().U32(0xFFFFFFFF), "4294967295"},
      {"%x %X", Record().U32(0xBEEF).U32(0xBEEF), "beef BEEF"},
      {"%lx %ld", Record().U64(0x1122334455667788ull).U64(static_cast<UINT64>(-5)), "1122334455667788 -5"},
      {"%Lu", Record().U64(18446744073709551615ull), "18446744073709551615"},
      {"%g", Record().Ptr(&kGuid), "605EA650-C65C-42E1-BA80-91A52AB618C6"},
      {"%t", Record().Ptr(kTime), "12/22/2024 16:05:09"},
      {"%r %r", Record().Status(EFI_SUCCESS).Status(EFI_OUT_OF_RESOURCES), "Success Out of Resources"},
      {"%r", Record().Status(EFI_NOT_AVAILABLE_YET), "Not Available Yet"},
      {"100%%", Record(), "100%"},
      {"%lp", Record().U64(0xABCDull), "0x000000000000ABCD"},
      {"%q!", Record(), "%q!"},
      {"end %", Record(), "end %"},
      {"end %5", Record(), "end %5"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Render(C.Args.Format(C.Format)).Text, C.Expected) << C.Format;
  }
}

// The %d after the pointer is the real probe. If %p consumed only four bytes on a 64-bit build, %d
// would pick up the zero upper half and print 0 instead of 5.
TEST(RenderDebugRecord, PointerTakesAPointerWideSlot) {
  const std::string Text = Render(Record().Ptr(reinterpret_cast<const VOID *>(0x12AB)).U32(5).Format("%p %d")).Text;
  // Two hex digits per pointer byte, less the four in 12AB: 12 zeros on a 64-bit build, 4 on a
  // 32-bit one.
  const std::string Digits(2 * sizeof(VOID *) - 4, '0');
  EXPECT_EQ(Text, "0x" + Digits + "12AB 5");
}

TEST(RenderDebugRecord, FlagsWidthPrecisionAndStar) {
  // The sign counts towards the width, so %05d of -42 gives -0042. A minus flag overrides zero
  // padding: %-08.3x of 0xA becomes 00a by precision, then gets five spaces on the right. A star
  // takes its own four-byte slot ahead of the value, and a negative width means left-aligned.
  const Case Cases[] = {
      {"[%5d]", Record().U32(42), "[   42]"},
      {"[%-5d]", Record().U32(42), "[42   ]"},
      {"[%05d]", Record().U32(static_cast<UINT32>(-42)), "[-0042]"},
      {"[%+d]", Record().U32(42), "[+42]"},
      {"[% d]", Record().U32(42), "[ 42]"},
      {"[%.3d]", Record().U32(7), "[007]"},
      {"[%-08.3x]", Record().U32(0xA), "[00a     ]"},
      {"[%08X]", Record().U32(0xBEEF), "[0000BEEF]"},
      {"[%*d]", Record().U32(4).U32(9), "[   9]"},
      {"[%*d]", Record().U32(static_cast<UINT32>(-4)).U32(9), "[9   ]"},
      {"[%.*a]", Record().U32(3).Ptr(kName), "[Tar]"},
      {"[%8.4a]", Record().Ptr(kName), "[    Tarn]"},
      {"[%-3c]", Record().U32('z'), "[z  ]"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Render(C.Args.Format(C.Format)).Text, C.Expected) << C.Format;
  }
}

TEST(RenderDebugRecord, UntrustedAndNullPointersAreNotFollowed) {
  const std::string Digits(2 * sizeof(VOID *) - 4, '0');
  EXPECT_EQ(Render(Record().Ptr(nullptr).Format("%a")).Text, "(null)");
  // The address lies in none of the trusted objects, so the reader refuses it and the renderer
  // prints the address in place of the string.
  EXPECT_EQ(Render(Record().Ptr(reinterpret_cast<const VOID *>(0xDEAD)).Format("%a")).Text,
            "<unreadable 0x" + Digits + "DEAD>");
  EXPECT_EQ(Render(Record().Ptr(reinterpret_cast<const VOID *>(0xBEEF)).Format("%g")).Text,
            "<unreadable 0x" + Digits + "BEEF>");
  // A string that runs to the end of trusted memory stops there.
  EXPECT_EQ(Render(Record().Ptr(kName + 8).Format("%a")).Text, "Init");
}

TEST(RenderDebugRecord, MalformedRecordsAreFlaggedAndBounded) {
  // Too few argument bytes for the format: stop at the gap.
  std::vector<UINT8> Short = Record().U32(1).Format("%d %d");
  // The format sits behind the argument area, so this cut removes it too and leaves just the first
  // slot. That is why the output is empty and not "1 ".
  Short.resize(DEBUG_RECORD_ARGUMENTS_OFFSET + 4);
  RenderOutput Out = Render(Short);
  EXPECT_TRUE(Out.Result.Malformed);
  EXPECT_EQ(Out.Text, "");

  // A full argument area with one more conversion than it holds.
  Record Full;
  // 24 slots of four bytes move the cursor 96 bytes, to the end of the argument area.
  for (int Index = 0; Index < 24; ++Index) {
    Full.U32(1);
  }
  Out = Render(Full.Format("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d"));
  EXPECT_TRUE(Out.Result.Malformed);
  // What was rendered before the gap is kept, and a marker takes the place of the 25th value.
  EXPECT_EQ(Out.Text, std::string(24, '1') + "<missing argument>");

  // No NUL inside the record: rendered up to its end, and flagged.
  std::vector<UINT8> Unterminated = Record().Format("abc");
  Unterminated.pop_back();
  Out = Render(Unterminated);
  EXPECT_TRUE(Out.Result.Malformed);
  EXPECT_EQ(Out.Text, "abc");

  // Shorter than a header: nothing to render.
  Out = Render(std::vector<UINT8>(3, '%'));
  EXPECT_TRUE(Out.Result.Malformed);
  EXPECT_EQ(Out.Text, "");

  // The counterpart to the cases above: a well-formed record must leave the flag clear.
  EXPECT_FALSE(Render(Record().Format("ok")).Result.Malformed);
}

TEST(RenderDebugRecord, TruncatesVisiblyAndClampsHugeWidths) {
  // Five bytes hold four characters and the NUL.
  RenderOutput Out = Render(Record().Format("0123456789"), 5);
  EXPECT_EQ(Out.Text, "0123");
  EXPECT_TRUE(Out.Result.Truncated);
  // The buffer is far larger than the clamped field of 512 characters, so the length seen comes
  // from the clamp and not from running out of room, and Truncated stays false.
  Out = Render(Record().U32(0x7FFFFFFF).U32(1).Format("%*d"), 4096);
  EXPECT_EQ(Out.Text.size(), 512u);
  EXPECT_FALSE(Out.Result.Truncated);
}

}  // namespace

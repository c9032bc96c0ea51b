// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dependency expressions: the PEI opcodes evaluated against the installed PPIs; every malformed
// expression refused, whatever is installed.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "PeiDispatcher/DependencyExpression.h"
#include "PeiDispatcher/PiDependencyExpression.h"

namespace tarnvale::test {
namespace {

// kA and kB differ only in the last byte of Data4, the sixteenth byte of the GUID, so a decode or
// comparison that stops short of it would take one for the other.
constexpr EFI_GUID kA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr EFI_GUID kB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};

// Opcodes as listed; PUSH_A and PUSH_B stand for PUSH with that GUID's 16 bytes.
constexpr int PUSH_A = 0x100;
// Both markers lie above 0xFF, so neither can be mistaken for an opcode or for a raw byte such as
// 0x0A or 0xFF in the same list.
constexpr int PUSH_B = 0x101;

// Adds no END of its own, so that a case can leave it out. A PUSH takes 17 bytes, opcode and GUID:
// {PUSH_A, EFI_DEP_OR, EFI_DEP_END} becomes 19 bytes, with OR at offset 17.
std::vector<UINT8> Expression(std::initializer_list<int> Ops) {
  std::vector<UINT8> Bytes;
  for (const int Op : Ops) {
    if (Op == PUSH_A || Op == PUSH_B) {
      const EFI_GUID &Guid = Op == PUSH_A ? kA : kB;
      Bytes.push_back(EFI_DEP_PUSH);
      // Data1, Data2 and Data3 go in lowest byte first, the order of a GUID in little-endian
      // memory; Data4 is a plain byte array and is copied as it stands.
      for (int Shift = 0; Shift < 32; Shift += 8) Bytes.push_back(static_cast<UINT8>(Guid.Data1 >> Shift));
      Bytes.push_back(static_cast<UINT8>(Guid.Data2));
      Bytes.push_back(static_cast<UINT8>(Guid.Data2 >> 8));
      Bytes.push_back(static_cast<UINT8>(Guid.Data3));
      Bytes.push_back(static_cast<UINT8>(Guid.Data3 >> 8));
      Bytes.insert(Bytes.end(), Guid.Data4, Guid.Data4 + 8);
    } else {
      Bytes.push_back(static_cast<UINT8>(Op));
    }
  }
  return Bytes;
}

// DEPEX_STACK_DEPTH pushes of Value (the last one TRUE), ANDed into one value, then END.
std::vector<UINT8> Deepest(UINT8 Value) {
  // Each AND takes two values and leaves one, so DEPEX_STACK_DEPTH - 1 of them bring a full stack
  // down to the single value END needs. With Value FALSE only the top entry is TRUE, so the result
  // also depends on what lies beneath it.
  std::vector<UINT8> Bytes(DEPEX_STACK_DEPTH - 1, Value);
  Bytes.push_back(EFI_DEP_TRUE);
  Bytes.insert(Bytes.end(), DEPEX_STACK_DEPTH - 1, EFI_DEP_AND);
  Bytes.push_back(EFI_DEP_END);
  return Bytes;
}

// The values are bit flags, kBoth being 1 | 2, which lets Database test for each PPI on its own.
enum Installed { kNone = 0, kOnlyA = 1, kOnlyB = 2, kBoth = 3 };

// Builds a new database from zero for each call, so no case sees what an earlier one installed.
PPI_DATABASE Database(Installed Which) {
  PPI_DATABASE Ppis = {};
  if (Which & kOnlyA) InstallPpiGuid(&Ppis, &kA);
  if (Which & kOnlyB) InstallPpiGuid(&Ppis, &kB);
  return Ppis;
}

TEST(DependencyExpression, EvaluatesThePeiOpcodesAgainstTheInstalledPpis) {
  const struct {
    std::vector<UINT8> Bytes;
    Installed Ppis;
    DEPEX_RESULT Result;
  } Cases[] = {
      {Expression({PUSH_A, EFI_DEP_END}), kOnlyA, DEPEX_SATISFIED},
      {Expression({PUSH_A, EFI_DEP_END}), kOnlyB, DEPEX_UNSATISFIED},
      {Expression({EFI_DEP_TRUE, EFI_DEP_END}), kNone, DEPEX_SATISFIED},
      {Expression({EFI_DEP_FALSE, EFI_DEP_END}), kBoth, DEPEX_UNSATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_AND, EFI_DEP_END}), kOnlyA, DEPEX_UNSATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_AND, EFI_DEP_END}), kBoth, DEPEX_SATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_OR, EFI_DEP_END}), kOnlyB, DEPEX_SATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_OR, EFI_DEP_END}), kNone, DEPEX_UNSATISFIED},
      {Expression({PUSH_A, EFI_DEP_NOT, EFI_DEP_END}), kOnlyA, DEPEX_UNSATISFIED},
      {Expression({PUSH_A, EFI_DEP_NOT, EFI_DEP_END}), kNone, DEPEX_SATISFIED},
      // Order matters: A AND NOT B, as postfix.
      {Expression({PUSH_A, PUSH_B, EFI_DEP_NOT, EFI_DEP_AND, EFI_DEP_END}), kOnlyA, DEPEX_SATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_NOT, EFI_DEP_AND, EFI_DEP_END}), kOnlyB, DEPEX_UNSATISFIED},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_NOT, EFI_DEP_AND, EFI_DEP_END}), kBoth, DEPEX_UNSATISFIED},
      // The expression ends at END; what follows in the section is not read.
      {Expression({EFI_DEP_TRUE, EFI_DEP_END, 0xFF}), kNone, DEPEX_SATISFIED},
      // As deep as the stack goes: DEPEX_STACK_DEPTH values, then folded into one.
      {Deepest(EFI_DEP_TRUE), kNone, DEPEX_SATISFIED},
      {Deepest(EFI_DEP_FALSE), kBoth, DEPEX_UNSATISFIED},
  };
  // The cases have no names; Index, counted from 0 in table order, identifies the failing one.
  int Index = 0;
  for (const auto &Case : Cases) {
    const PPI_DATABASE Ppis = Database(Case.Ppis);
    DISPATCH_FINDING Finding = {};
    // The length passed covers the whole buffer, so in the case with 0xFF after END only the END
    // opcode can stop the evaluation in time.
    EXPECT_EQ(EvaluateDependencyExpression(Case.Bytes.data(), static_cast<UINT32>(Case.Bytes.size()), &Ppis, &Finding),
              Case.Result)
        << "case " << Index;
    ++Index;
  }
}

TEST(DependencyExpression, RefusesAMalformedExpressionWhateverIsInstalled) {
  // One value more than the stack holds. The first DEPEX_STACK_DEPTH pushes fit and the next is
  // refused, although the expression has its END.
  std::vector<int> Deep(DEPEX_STACK_DEPTH + 1, EFI_DEP_TRUE);
  std::vector<UINT8> TooDeep(Deep.begin(), Deep.end());
  TooDeep.push_back(EFI_DEP_END);
  std::vector<UINT8> CutPush = Expression({PUSH_A});
  // Leaves the opcode and 8 of the 16 GUID bytes; the pop_back below leaves the opcode and 15.
  CutPush.resize(9);
  std::vector<UINT8> OneGuidByteShort = Expression({PUSH_A});
  OneGuidByteShort.pop_back();
  // What Found and Expected hold depends on the fault. Truncated: the expression's length, and 0.
  // Operand, not-PEI and unknown opcode: the opcode and its offset, so OR after one PUSH gives 17.
  // END: the number of values left on the stack, and the 1 there should be. Depth: the stack's
  // limit in both.
  const struct {
    std::vector<UINT8> Bytes;
    DISPATCH_FAULT Fault;
    UINT64 Found;
    UINT64 Expected;
  } Cases[] = {
      {{}, FINDING_DEPEX_TRUNCATED, 0, 0},
      {Expression({EFI_DEP_TRUE}), FINDING_DEPEX_TRUNCATED, 1, 0},
      {CutPush, FINDING_DEPEX_TRUNCATED, 9, 0},
      {OneGuidByteShort, FINDING_DEPEX_TRUNCATED, 16, 0},
      {Expression({PUSH_A}), FINDING_DEPEX_TRUNCATED, 17, 0},  // a whole PUSH, and no END after it
      {Expression({EFI_DEP_AND, EFI_DEP_END}), FINDING_DEPEX_OPERAND, EFI_DEP_AND, 0},
      {Expression({PUSH_A, EFI_DEP_OR, EFI_DEP_END}), FINDING_DEPEX_OPERAND, EFI_DEP_OR, 17},
      {Expression({EFI_DEP_NOT, EFI_DEP_END}), FINDING_DEPEX_OPERAND, EFI_DEP_NOT, 0},
      {Expression({EFI_DEP_END}), FINDING_DEPEX_END, 0, 1},
      {Expression({PUSH_A, PUSH_B, EFI_DEP_END}), FINDING_DEPEX_END, 2, 1},
      {Expression({EFI_DEP_BEFORE, EFI_DEP_TRUE, EFI_DEP_END}), FINDING_DEPEX_NOT_PEI, EFI_DEP_BEFORE, 0},
      {Expression({EFI_DEP_TRUE, EFI_DEP_AFTER, EFI_DEP_END}), FINDING_DEPEX_NOT_PEI, EFI_DEP_AFTER, 1},
      {Expression({EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END}), FINDING_DEPEX_NOT_PEI, EFI_DEP_SOR, 0},
      {Expression({EFI_DEP_TRUE, 0x0A, EFI_DEP_END}), FINDING_DEPEX_OPCODE, 0x0A, 1},
      {Expression({0xFF, EFI_DEP_END}), FINDING_DEPEX_OPCODE, 0xFF, 0},
      {TooDeep, FINDING_DEPEX_DEPTH, DEPEX_STACK_DEPTH, DEPEX_STACK_DEPTH},
      // A false operand does not spare the rest from being read.
      {Expression({EFI_DEP_FALSE, EFI_DEP_AND, EFI_DEP_END}), FINDING_DEPEX_OPERAND, EFI_DEP_AND, 1},
  };
  int Index = 0;
  for (const auto &Case : Cases) {
    // With A installed, PUSH_A then OR has a true operand already; an evaluator that settled the
    // result early would miss the absent second one. Running with none and with both shows that
    // the PPIs do not change the verdict.
    for (const Installed Which : {kNone, kBoth}) {
      const PPI_DATABASE Ppis = Database(Which);
      // Cleared for every run, so a finding left by the previous one cannot meet the expectations
      // below.
      DISPATCH_FINDING Finding = {};
      EXPECT_EQ(
          EvaluateDependencyExpression(Case.Bytes.data(), static_cast<UINT32>(Case.Bytes.size()), &Ppis, &Finding),
          DEPEX_MALFORMED)
          << "case " << Index;
      EXPECT_EQ(Finding.Fault, Case.Fault) << "case " << Index;
      EXPECT_EQ(Finding.Found, Case.Found) << "case " << Index;
      EXPECT_EQ(Finding.Expected, Case.Expected) << "case " << Index;
    }
    ++Index;
  }
}

TEST(DependencyExpression, DecodesOneOperationAtATime) {
  const std::vector<UINT8> Bytes = Expression({PUSH_B, EFI_DEP_NOT, EFI_DEP_END});
  DEPEX_OP Op;
  UINT32 Next = 0;
  // Next is where the following call starts, so a failed decode has to end the test here.
  ASSERT_TRUE(DecodeDepexOp(Bytes.data(), static_cast<UINT32>(Bytes.size()), 0, &Op, &Next));
  EXPECT_EQ(Op.Opcode, EFI_DEP_PUSH);
  EXPECT_EQ(Op.Guid.Data4[7], 0x02);
  EXPECT_EQ(Next, 17u);
  ASSERT_TRUE(DecodeDepexOp(Bytes.data(), static_cast<UINT32>(Bytes.size()), Next, &Op, &Next));
  EXPECT_EQ(Op.Opcode, EFI_DEP_NOT);
  EXPECT_EQ(Op.Offset, 17u);
  ASSERT_TRUE(DecodeDepexOp(Bytes.data(), static_cast<UINT32>(Bytes.size()), Next, &Op, &Next));
  EXPECT_EQ(Op.Opcode, EFI_DEP_END);
  // END was the last of the 19 bytes, so nothing is left to decode.
  EXPECT_FALSE(DecodeDepexOp(Bytes.data(), static_cast<UINT32>(Bytes.size()), Next, &Op, &Next));
  // A PUSH whose GUID ends exactly at the expression's end is whole; one byte less is not.
  const std::vector<UINT8> Push = Expression({PUSH_A});
  ASSERT_TRUE(DecodeDepexOp(Push.data(), static_cast<UINT32>(Push.size()), 0, &Op, &Next));
  EXPECT_EQ(Next, Push.size());
  EXPECT_EQ(Op.Guid.Data4[7], 0x01);
  // Only the length shrinks; the seventeenth byte is still in the buffer, so the decoder has to go
  // by the length it is given.
  EXPECT_FALSE(DecodeDepexOp(Push.data(), static_cast<UINT32>(Push.size() - 1), 0, &Op, &Next));
  EXPECT_STREQ(DepexOpcodeName(EFI_DEP_SOR), "SOR");
  EXPECT_STREQ(DepexOpcodeName(0x0A), "unknown");
}

TEST(PpiDatabase, HoldsEachGuidOnceUpToItsCapacity) {
  PPI_DATABASE Ppis = {};
  EXPECT_FALSE(PpiInstalled(&Ppis, &kA));
  ASSERT_TRUE(InstallPpiGuid(&Ppis, &kA));
  // Installing a GUID again succeeds but takes no second slot, hence the Count of 1.
  ASSERT_TRUE(InstallPpiGuid(&Ppis, &kA));
  EXPECT_EQ(Ppis.Count, 1u);
  EXPECT_TRUE(PpiInstalled(&Ppis, &kA));
  EXPECT_FALSE(PpiInstalled(&Ppis, &kB));
  // kA already fills one slot. Each filler has its own small Data1, so it equals neither kA nor kB
  // and takes a new slot; the one-byte Index is enough for a capacity of up to 257.
  for (UINT8 Index = 1; Ppis.Count < PPI_DATABASE_CAPACITY; ++Index) {
    EFI_GUID Other = kB;
    Other.Data1 = Index;
    ASSERT_TRUE(InstallPpiGuid(&Ppis, &Other));
  }
  // A full database refuses a new GUID and does not record it, while one it already holds still
  // succeeds, since it needs no slot.
  EXPECT_FALSE(InstallPpiGuid(&Ppis, &kB));
  EXPECT_FALSE(PpiInstalled(&Ppis, &kB));
  EXPECT_TRUE(InstallPpiGuid(&Ppis, &kA));  // already there
}

}  // namespace
}  // namespace tarnvale::test

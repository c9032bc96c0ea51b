// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DependencyExpression.h"

#include "FlashBytes.h"
#include "PiDependencyExpression.h"

namespace {

// Evaluates a dependency expression as a postfix program over a fixed stack of booleans.
// EvaluateDependencyExpression decodes one operation at a time with DecodeDepexOp, checks its
// opcode and stack effect, and only then runs it, looking pushed GUIDs up in the PPI database.
// Push and Pop check no bounds themselves, so those checks must stay ahead of them. The run ends
// with a verdict at END, or with a finding at the first malformed operation.
struct ValueStack {
  BOOLEAN Values[DEPEX_STACK_DEPTH];
  UINT32 Depth;
};

BOOLEAN Pop(ValueStack *Stack) { return Stack->Values[--Stack->Depth]; }

VOID Push(ValueStack *Stack, BOOLEAN Value) { Stack->Values[Stack->Depth++] = Value; }

// How many values the operation takes, and how many it leaves.
VOID StackEffect(UINT8 Opcode, UINT32 *Takes, UINT32 *Leaves) {
  *Takes = Opcode == EFI_DEP_AND || Opcode == EFI_DEP_OR ? 2 : Opcode == EFI_DEP_NOT ? 1 : 0;
  *Leaves = Opcode == EFI_DEP_END ? 0 : 1;
}

BOOLEAN IsPeiOpcode(UINT8 Opcode) { return Opcode >= EFI_DEP_PUSH && Opcode <= EFI_DEP_END; }

}  // namespace

const CHAR8 *DepexOpcodeName(UINT8 Opcode) {
  static const CHAR8 *const Names[] = {"BEFORE", "AFTER", "PUSH", "AND", "OR",
                                       "NOT",    "TRUE",  "FALSE", "END", "SOR"};
  // This checks the number of names, not their order, which must follow the opcode values.
  static_assert(sizeof(Names) / sizeof(Names[0]) == EFI_DEP_SOR + 1, "a name per opcode");
  return Opcode <= EFI_DEP_SOR ? Names[Opcode] : "unknown";
}

BOOLEAN DecodeDepexOp(const UINT8 *Expression, UINT32 Length, UINT32 Offset, DEPEX_OP *Op, UINT32 *Next) {
  if (Offset >= Length) {
    return FALSE;
  }
  Op->Opcode = Expression[Offset];
  Op->Offset = Offset;
  *Next = Offset + 1;
  if (Op->Opcode == EFI_DEP_PUSH) {
    // Offset < Length holds here, so *Next is at most Length and the subtraction cannot wrap.
    if (Length - *Next < sizeof(EFI_GUID)) {
      return FALSE;
    }
    Op->Guid = ReadFlashGuid(Expression + *Next);
    *Next += sizeof(EFI_GUID);
  }
  return TRUE;
}

DEPEX_RESULT EvaluateDependencyExpression(const UINT8 *Expression, UINT32 Length, const PPI_DATABASE *Ppis,
                                          DISPATCH_FINDING *Finding) {
  ValueStack Stack = {};
  DEPEX_OP Op;
  for (UINT32 Offset = 0, Next = 0; DecodeDepexOp(Expression, Length, Offset, &Op, &Next); Offset = Next) {
    if (Op.Opcode > EFI_DEP_SOR) {
      SetFinding(Finding, FINDING_DEPEX_OPCODE, Op.Opcode, Offset);
      return DEPEX_MALFORMED;
    }
    if (!IsPeiOpcode(Op.Opcode)) {
      SetFinding(Finding, FINDING_DEPEX_NOT_PEI, Op.Opcode, Offset);
      return DEPEX_MALFORMED;
    }
    UINT32 Takes, Leaves;
    StackEffect(Op.Opcode, &Takes, &Leaves);
    if (Stack.Depth < Takes) {
      SetFinding(Finding, FINDING_DEPEX_OPERAND, Op.Opcode, Offset);
      return DEPEX_MALFORMED;
    }
    // Only PUSH, TRUE and FALSE grow the stack; AND at depth 2 gives 2 - 2 + 1 = 1.
    if (Stack.Depth - Takes + Leaves > DEPEX_STACK_DEPTH) {
      SetFinding(Finding, FINDING_DEPEX_DEPTH, DEPEX_STACK_DEPTH, Offset);
      return DEPEX_MALFORMED;
    }
    switch (Op.Opcode) {
      case EFI_DEP_PUSH: Push(&Stack, PpiInstalled(Ppis, &Op.Guid)); break;
      case EFI_DEP_TRUE: Push(&Stack, TRUE); break;
      case EFI_DEP_FALSE: Push(&Stack, FALSE); break;
      case EFI_DEP_NOT: Push(&Stack, !Pop(&Stack)); break;
      case EFI_DEP_AND: {
        // Both operands are popped before they are combined, since a pop inside && could be
        // short-circuited and leave a stale value behind.
        const BOOLEAN Right = Pop(&Stack);
        const BOOLEAN Left = Pop(&Stack);
        Push(&Stack, Left && Right);
        break;
      }
      case EFI_DEP_OR: {
        const BOOLEAN Right = Pop(&Stack);
        const BOOLEAN Left = Pop(&Stack);
        Push(&Stack, Left || Right);
        break;
      }
      default:  // END: one value is the answer
        // TRUE TRUE END arrives here with depth 2 and is malformed, as is a lone END with depth 0.
        if (Stack.Depth != 1) {
          SetFinding(Finding, FINDING_DEPEX_END, Stack.Depth, 1);
          return DEPEX_MALFORMED;
        }
        return Pop(&Stack) ? DEPEX_SATISFIED : DEPEX_UNSATISFIED;
    }
  }
  // Reached when the bytes run out before END or inside a PUSH operand.
  SetFinding(Finding, FINDING_DEPEX_TRUNCATED, Length, 0);
  return DEPEX_MALFORMED;
}

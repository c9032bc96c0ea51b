// SPDX-License-Identifier: BSD-2-Clause-Patent
// Evaluates a PEIM's dependency expression against the installed PPIs, as a PEI Foundation does
// before it dispatches the PEIM; decodes it one operation at a time for whoever explains it.
#ifndef PLATFORM_PEIDISPATCHER_DEPENDENCYEXPRESSION_H_
#define PLATFORM_PEIDISPATCHER_DEPENDENCYEXPRESSION_H_

#include "DispatchFinding.h"
#include "PpiDatabase.h"

// The deepest stack of values an expression may build.
#define DEPEX_STACK_DEPTH 32u

typedef struct {
  UINT8 Opcode;
  UINT32 Offset;  // in the expression
  EFI_GUID Guid;  // PUSH's operand
} DEPEX_OP;

// The operation at Offset, and where the next starts; FALSE when it runs past Length.
BOOLEAN DecodeDepexOp(const UINT8 *Expression, UINT32 Length, UINT32 Offset, DEPEX_OP *Op, UINT32 *Next);

typedef enum {
  DEPEX_SATISFIED,
  DEPEX_UNSATISFIED,
  DEPEX_MALFORMED,  // only the fault's values of *Finding are set
} DEPEX_RESULT;

// Every operation is evaluated, so a malformed expression is found whatever is installed.
DEPEX_RESULT EvaluateDependencyExpression(const UINT8 *Expression, UINT32 Length, const PPI_DATABASE *Ppis,
                                          DISPATCH_FINDING *Finding);

// "PUSH", "AND", ... ; "unknown" for a byte that is no opcode.
const CHAR8 *DepexOpcodeName(UINT8 Opcode);

#endif  // PLATFORM_PEIDISPATCHER_DEPENDENCYEXPRESSION_H_

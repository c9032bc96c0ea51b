// SPDX-License-Identifier: BSD-2-Clause-Patent
// No console: a shipped driver prints nothing, on no port.
#include "SmmConsole.h"

extern "C" VOID SmmWrite(const CHAR8 *Text) { (VOID) Text; }

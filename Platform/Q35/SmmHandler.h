// SPDX-License-Identifier: BSD-2-Clause-Patent
// The software-SMI handler blob and its installation at the default SMM entry.
#ifndef PLATFORM_Q35_SMMHANDLER_H_
#define PLATFORM_Q35_SMMHANDLER_H_

#include "PiBaseTypes.h"

extern "C" {
extern const UINT8 SmmHandlerStart[];
extern const UINT8 SmmHandlerEnd[];
}

#endif  // PLATFORM_Q35_SMMHANDLER_H_

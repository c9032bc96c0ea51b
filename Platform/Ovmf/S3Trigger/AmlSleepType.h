// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds the S3 sleep type in a DSDT's AML: the first element of the package named _S3_.
// Reads only Aml[0, Length). Freestanding.
#ifndef PLATFORM_OVMF_S3TRIGGER_AMLSLEEPTYPE_H_
#define PLATFORM_OVMF_S3TRIGGER_AMLSLEEPTYPE_H_

#include "PiBaseTypes.h"

extern "C" {
// TRUE and *SleepTypeA set when Aml holds Name(_S3_, Package(){A, ...}) with an integer A of
// 0 to 7; FALSE when there is no such name, or its package is cut short or not integers.
BOOLEAN FindS3SleepType(const UINT8 *Aml, UINTN Length, UINT8 *SleepTypeA);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_AMLSLEEPTYPE_H_

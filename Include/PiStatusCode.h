// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status-code types, the extended-data header and the debug record head, in PI layout.
#ifndef INCLUDE_PI_STATUS_CODE_H_
#define INCLUDE_PI_STATUS_CODE_H_

#include "PiBaseTypes.h"

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

#define EFI_STATUS_CODE_TYPE_MASK 0x000000FFu
#define EFI_PROGRESS_CODE 0x00000001u
#define EFI_ERROR_CODE 0x00000002u
#define EFI_DEBUG_CODE 0x00000003u

#define EFI_SOFTWARE 0x03000000u
#define EFI_SOFTWARE_DXE_BS_DRIVER (EFI_SOFTWARE | 0x00050000u)
#define EFI_DC_UNSPECIFIED 0x00000000u

typedef struct {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
} EFI_STATUS_CODE_DATA;

static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "status-code data header is 20 bytes");
static_assert(__builtin_offsetof(EFI_STATUS_CODE_DATA, Size) == 2, "PI layout");
static_assert(__builtin_offsetof(EFI_STATUS_CODE_DATA, Type) == 4, "PI layout");

// Head of a debug record; the argument area and the format string follow it.
typedef struct {
  UINT32 ErrorLevel;
} EFI_DEBUG_INFO;

static_assert(sizeof(EFI_DEBUG_INFO) == 4, "EFI_DEBUG_INFO is one UINT32");

#endif  // INCLUDE_PI_STATUS_CODE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The data-type GUID that marks status-code extended data as a debug record.
#ifndef INCLUDE_GUID_STATUS_CODE_DATA_TYPE_DEBUG_H_
#define INCLUDE_GUID_STATUS_CODE_DATA_TYPE_DEBUG_H_

#include "../PiBaseTypes.h"

#define EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID \
  { 0x9A4E9246, 0xD553, 0x11D5, { 0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9 } }

extern "C" {
// Held in the module's constant data (Library/StatusCodeReport).
extern const EFI_GUID gEfiStatusCodeDataTypeDebugGuid;
}

#endif  // INCLUDE_GUID_STATUS_CODE_DATA_TYPE_DEBUG_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The GUIDs that every debug status code of the module carries.
#include "Guid/StatusCodeDataTypeDebug.h"
#include "Guid/TarnvalePeimFile.h"
#include "StatusCodeReport.h"

extern "C" {

constinit const EFI_GUID gEfiStatusCodeDataTypeDebugGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;

// Identifies this module as the caller of its status codes; it is also the module's file name.
constinit const EFI_GUID gTarnvalePeimCallerIdGuid = TARNVALE_PEIM_FILE_GUID;

}  // extern "C"

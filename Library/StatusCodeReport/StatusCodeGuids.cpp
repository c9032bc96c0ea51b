// The GUIDs that every debug status code of the module carries.
#include "Guid/StatusCodeDataTypeDebug.h"
#include "StatusCodeReport.h"

extern "C" {

constinit const EFI_GUID gEfiStatusCodeDataTypeDebugGuid = EFI_STATUS_CODE_DATA_TYPE_DEBUG_GUID;

// Identifies this module as the caller of its status codes.
constinit const EFI_GUID gTarnvalePeimCallerIdGuid = {
    0x3C1F7E5A, 0x2B9D, 0x4E61, {0x9A, 0x47, 0xD2, 0x0E, 0x6B, 0x15, 0x83, 0xC4}};

}  // extern "C"

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's debug output: levels chosen by a debug mode in CMOS, and printf-like messages that
// leave the module unformatted, as debug records. Single-threaded; every call reads CMOS afresh.
#ifndef INCLUDE_DEBUG_OUTPUT_H_
#define INCLUDE_DEBUG_OUTPUT_H_

#include <stdarg.h>

#include "PiBaseTypes.h"
#include "PiStatusCode.h"

#define DEBUG_LEVEL_ERROR 0x80000000u
#define DEBUG_LEVEL_INFO 0x00000040u

// Upper CMOS bank offsets of the debug settings.
#define CMOS_OFFSET_DEBUG_MODE 0xC0u
#define CMOS_OFFSET_DEBUG_MASK 0xC4u  // four bytes, 0xC4 (bits 0-7) to 0xC7 (bits 24-31)
#define DEBUG_MODE_CUSTOM 9u          // the one mode whose mask comes from CMOS

// Debug record: EFI_DEBUG_INFO, a 96-byte argument area, then the format with its NUL.
#define DEBUG_RECORD_ARGUMENTS_OFFSET 4u
#define DEBUG_RECORD_ARGUMENTS_SIZE 96u
#define DEBUG_RECORD_FORMAT_OFFSET 100u
#define DEBUG_RECORD_FORMAT_AREA_SIZE 104u
#define DEBUG_FORMAT_MAX_LENGTH (DEBUG_RECORD_FORMAT_AREA_SIZE - 1u)
#define DEBUG_RECORD_MAX_SIZE (DEBUG_RECORD_FORMAT_OFFSET + DEBUG_RECORD_FORMAT_AREA_SIZE)

typedef struct {
  EFI_DEBUG_INFO Info;
  UINT8 Arguments[DEBUG_RECORD_ARGUMENTS_SIZE];
  CHAR8 Format[DEBUG_RECORD_FORMAT_AREA_SIZE];
} DEBUG_RECORD;

static_assert(__builtin_offsetof(DEBUG_RECORD, Arguments) == DEBUG_RECORD_ARGUMENTS_OFFSET, "layout");
static_assert(__builtin_offsetof(DEBUG_RECORD, Format) == DEBUG_RECORD_FORMAT_OFFSET, "layout");
static_assert(sizeof(DEBUG_RECORD) == 204, "largest debug record is 204 bytes");

extern "C" {
// Ports of the upper CMOS bank, fixed at build.
extern const UINT8 CmosIndexPort;
extern const UINT8 CmosDataPort;

// Reads the debug mode byte at CMOS 0xC0; leaves the index port as it found it.
UINT8 ReadCmosDebugMode(VOID);
// Reads the custom mask at CMOS 0xC4-0xC7 (little-endian); leaves the index port as it found it.
UINT32 ReadCmosDebugMask(VOID);
// True when Level shares a bit with the mask of the current debug mode.
BOOLEAN DebugLevelEnabled(UINT32 Level);
// Tests Level again and, when enabled, sends one debug record. Format: non-null ASCII, NUL-ended.
VOID EFIAPI DebugMessage(UINT32 Level, const CHAR8 *Format, ...);
// Packs Level, Format and the arguments it consumes into a record and reports it. Formats over
// 103 characters, or whose arguments overflow the 96-byte area, produce nothing.
VOID SendDebugRecord(UINT32 Level, const CHAR8 *Format, va_list Arguments);
}

#endif  // INCLUDE_DEBUG_OUTPUT_H_

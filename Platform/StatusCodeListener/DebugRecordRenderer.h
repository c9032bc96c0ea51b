// SPDX-License-Identifier: BSD-2-Clause-Patent
// Renders a debug record to text as a firmware console would. Freestanding: no heap, no library.
// Conversions: %a %s (ASCII string), %S (UCS-2 string), %c %d %u %x %X %p, %g (GUID), %t (EFI_TIME),
// %r (EFI_STATUS), %%, with flags '-' '+' ' ' '0', width, precision, '*' and 'l'/'L'.
// Arguments are consumed by the rules the module packs them with (DebugRecordFormat.h).
#ifndef PLATFORM_STATUSCODELISTENER_DEBUGRECORDRENDERER_H_
#define PLATFORM_STATUSCODELISTENER_DEBUGRECORDRENDERER_H_

#include "PiBaseTypes.h"

// Strings, GUIDs and times are reached only through this reader, which returns FALSE for any
// address range the platform cannot vouch for; the renderer then prints a placeholder instead.
typedef BOOLEAN (*DEBUG_MEMORY_READ)(VOID *Context, UINTN Address, VOID *Buffer, UINTN Length);

typedef struct {
  DEBUG_MEMORY_READ Read;
  VOID *Context;
} DEBUG_MEMORY_READER;

typedef struct {
  UINTN Length;       // characters written, without the NUL
  BOOLEAN Truncated;  // the text did not fit; it ends with what did
  BOOLEAN Malformed;  // the record broke its layout: too short, no NUL, or too few arguments
} DEBUG_RENDER_RESULT;

// Longest string an argument may print; longer ones end in "...".
#define DEBUG_RENDER_MAX_STRING 256u

// Reads only Record[0, RecordSize). Text gets a NUL-terminated rendering; TextCapacity >= 1.
DEBUG_RENDER_RESULT RenderDebugRecord(const VOID *Record, UINTN RecordSize,
                                      const DEBUG_MEMORY_READER *Memory, CHAR8 *Text,
                                      UINTN TextCapacity);

#endif  // PLATFORM_STATUSCODELISTENER_DEBUGRECORDRENDERER_H_

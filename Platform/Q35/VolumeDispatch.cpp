// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VolumeDispatch.h"

#include "Console.h"
#include "PeiDispatcher/TextBuffer.h"
#include "PeiFoundation.h"

namespace {

// Connects the generic volume dispatcher to this platform's console and foundation.
// DispatchFlashVolume passes it a table of callbacks; each formats its finding into a local buffer
// and prints one line, and Dispatch also hands the image to the foundation.
constexpr UINTN kLineCapacity = 320;

VOID PrintLine(const CHAR8 *Prefix, const CHAR8 *Text, UINTN Length) {
  ConsoleWrite(Prefix);
  ConsoleWriteBytes(Text, Length);
  ConsoleWrite("\n");
}

VOID PrintRefusal(VOID *Context, const DISPATCH_FINDING *Finding) {
  (VOID) Context;
  CHAR8 Text[kLineCapacity];
  // The formatter fills Text and returns its length while the arguments are evaluated, so the
  // buffer is ready when PrintLine starts.
  PrintLine("[pei] refusing ", Text, FormatDispatchFinding(Finding, Text, sizeof(Text)));
}

VOID PrintPassedOver(VOID *Context, const DISPATCH_FINDING *Finding) {
  (VOID) Context;
  CHAR8 Text[kLineCapacity];
  PrintLine("[pei] passing over ", Text, FormatDispatchFinding(Finding, Text, sizeof(Text)));
}

VOID PrintUnsatisfied(VOID *Context, const PEIM_CANDIDATE *Peim) {
  (VOID) Context;
  CHAR8 Text[kLineCapacity];
  PrintLine("[pei] ", Text, FormatUnsatisfiedPeim(Peim, PeiFoundationPpis(), Text, sizeof(Text)));
}

VOID Dispatch(VOID *Context, const PEIM_CANDIDATE *Peim) {
  (VOID) Context;
  CHAR8 Text[kLineCapacity];
  TEXT_BUFFER Line = TextBufferOf(Text, sizeof(Text));
  TextAppend(&Line, "file ");
  TextAppendGuid(&Line, &Peim->File.Name);
  TextAppend(&Line, " at ");
  TextAppendHex(&Line, Peim->Address);
  TextAppend(&Line, Peim->Image.Format == PEIM_IMAGE_TE ? ": TE image at " : ": PE32 image at ");
  TextAppendHex(&Line, Peim->Image.Base);
  TextAppend(&Line, ", linked there, entry point ");
  TextAppendHex(&Line, Peim->Image.EntryPoint);
  // Printed before the PEIM gets control, so its own output follows this line and a hang can be
  // traced to it.
  PrintLine("[pei] dispatching ", Text, Line.Length);
  PeiFoundationDispatch(&Peim->Image);
}

}  // namespace

PEI_DISPATCH_COUNTS DispatchFlashVolume(const FLASH_REGION *Volume) {
  ConsoleWrite("[pei] walking the firmware volume at ");
  ConsoleHex(Volume->Address, 8);
  ConsoleWrite("\n");
  // Initialised by position: the order must match the members of PEI_DISPATCH_HOOKS.
  const PEI_DISPATCH_HOOKS Hooks = {nullptr, PrintRefusal, PrintPassedOver, Dispatch, PrintUnsatisfied};
  return DispatchFirmwareVolume(Volume, PeiFoundationPpis(), &Hooks);
}

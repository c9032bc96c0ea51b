// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds and dispatches the PEIMs of a firmware volume as a PEI Foundation does: the volume header,
// each file's checksums and state, one copy of each name, the dependency expression, the image section
// and its in-place loader; then dispatch passes in volume order until a pass dispatches nothing new.
#ifndef PLATFORM_PEIDISPATCHER_PEIDISPATCHER_H_
#define PLATFORM_PEIDISPATCHER_PEIDISPATCHER_H_

#include "DispatchFinding.h"
#include "FirmwareFile.h"
#include "FirmwareVolume.h"
#include "PeimImage.h"
#include "PpiDatabase.h"

#define PEI_DISPATCH_CAPACITY 8u  // PEIMs per volume

typedef struct {
  FFS_FILE File;
  UINT32 Address;      // of the file header
  const UINT8 *Depex;  // null: no dependency section, so it depends on nothing
  UINT32 DepexLength;
  PEIM_IMAGE Image;
  BOOLEAN Dispatched;
} PEIM_CANDIDATE;

typedef struct {
  VOID *Context;
  VOID (*Refused)(VOID *Context, const DISPATCH_FINDING *Finding);
  // A file left alone as PI has it: deleted, or marked for update beside the update (the finding says which).
  VOID (*PassedOver)(VOID *Context, const DISPATCH_FINDING *Finding);
  // Runs the PEIM; the PPIs it installs in the database count for the PEIMs not yet dispatched.
  VOID (*Dispatch)(VOID *Context, const PEIM_CANDIDATE *Peim);
  // After the last pass: a sound PEIM whose dependency expression stayed false.
  VOID (*Unsatisfied)(VOID *Context, const PEIM_CANDIDATE *Peim);
} PEI_DISPATCH_HOOKS;

typedef struct {
  UINT32 Refused;
  UINT32 PassedOver;
  UINT32 Dispatched;
  UINT32 Unsatisfied;
} PEI_DISPATCH_COUNTS;

PEI_DISPATCH_COUNTS DispatchFirmwareVolume(const FLASH_REGION *Flash, PPI_DATABASE *Ppis,
                                           const PEI_DISPATCH_HOOKS *Hooks);

// "the file G at A: not dispatched, its dependency expression is false: PUSH G (not installed), END"
UINTN FormatUnsatisfiedPeim(const PEIM_CANDIDATE *Peim, const PPI_DATABASE *Ppis, CHAR8 *Text, UINTN Capacity);

#endif  // PLATFORM_PEIDISPATCHER_PEIDISPATCHER_H_

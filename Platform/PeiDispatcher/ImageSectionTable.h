// SPDX-License-Identifier: BSD-2-Clause-Patent
// What both in-place loaders check of an image's section table, in RVAs: every section stored as it
// runs, inside the stored bytes after the headers, neither writable nor zero-filled, apart from the
// others, and the entry point inside a section.
#ifndef PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_
#define PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_

#include "DispatchFinding.h"

typedef struct {
  const UINT8 *Table;  // the first section header
  UINT32 Count;
  UINT64 HeadersEnd;  // RVA where section data may begin: the end of the section table
  UINT64 StoredEnd;   // RVA past the last stored byte
} IMAGE_SECTION_TABLE;

// Refuses with FINDING_SECTION_NOT_IN_PLACE, _VIRTUAL_SIZE, _EXTENT, _WRITABLE or _OVERLAP (Detail: the
// section's number), tried in the order InPlaceImageRules.h gives.
BOOLEAN CheckSectionsInPlace(const IMAGE_SECTION_TABLE *Sections, DISPATCH_FINDING *Finding);
// The RVA where the furthest stored bytes of a section that stores or needs anything end, and at least HeadersEnd.
UINT64 SectionsStoredEnd(const IMAGE_SECTION_TABLE *Sections);
BOOLEAN CheckEntryPointInSection(const IMAGE_SECTION_TABLE *Sections, UINT32 EntryPoint, DISPATCH_FINDING *Finding);

#endif  // PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_

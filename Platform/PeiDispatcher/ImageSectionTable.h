// What both in-place loaders check of an image's section table, in RVAs: every section stored as it
// runs, inside the stored bytes after the headers, and the entry point inside a section.
#ifndef PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_
#define PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_

#include "DispatchFinding.h"

typedef struct {
  const UINT8 *Table;  // the first section header
  UINT32 Count;
  UINT64 HeadersEnd;  // RVA where section data may begin: the end of the section table
  UINT64 StoredEnd;   // RVA past the last stored byte
} IMAGE_SECTION_TABLE;

// Refuses with FINDING_SECTION_NOT_IN_PLACE, _VIRTUAL_SIZE or _EXTENT (Detail: the section's number).
BOOLEAN CheckSectionsInPlace(const IMAGE_SECTION_TABLE *Sections, DISPATCH_FINDING *Finding);
BOOLEAN CheckEntryPointInSection(const IMAGE_SECTION_TABLE *Sections, UINT32 EntryPoint, DISPATCH_FINDING *Finding);

#endif  // PLATFORM_PEIDISPATCHER_IMAGESECTIONTABLE_H_

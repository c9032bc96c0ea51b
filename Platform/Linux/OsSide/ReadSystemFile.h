// SPDX-License-Identifier: BSD-2-Clause-Patent
// A kernel file read through the seam, with the failure worded for a line. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_READSYSTEMFILE_H_
#define PLATFORM_LINUX_OSSIDE_READSYSTEMFILE_H_

#include <stddef.h>

#include "SystemFiles.h"
#include "TextLine.h"

namespace tarnvale::os_side {

// As SystemFiles::Read; false with "cannot read PATH: ERROR" added to *Reason when the read fails.
bool ReadSystemFile(SystemFiles &Files, const char *Path, char *Buffer, size_t Capacity, size_t *Length,
                    TextLine *Reason);

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_READSYSTEMFILE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ReadSystemFile.h"

#include <string.h>

namespace tarnvale::os_side {

// Passes the read straight to Files and turns a nonzero errno value into words; on success *Reason
// is left as it was.
bool ReadSystemFile(SystemFiles &Files, const char *Path, char *Buffer, size_t Capacity, size_t *Length,
                    TextLine *Reason) {
  const int Error = Files.Read(Path, Buffer, Capacity, Length);
  if (Error != 0) {
    Reason->Add("cannot read %s: %s", Path, strerror(Error));
    return false;
  }
  return true;
}

}  // namespace tarnvale::os_side

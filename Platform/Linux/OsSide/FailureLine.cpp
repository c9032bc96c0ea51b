// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FailureLine.h"

#include <string.h>

#include "TextLine.h"

namespace tarnvale::os_side {

bool Failed(OsSideSystem &System, const char *What, int Error) {
  TextLine Line;
  Line.Add("failed: %s: %s", What, strerror(Error));
  System.Log.Line(Line.Text);
  return false;
}

}  // namespace tarnvale::os_side

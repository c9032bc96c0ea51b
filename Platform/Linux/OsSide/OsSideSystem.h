// SPDX-License-Identifier: BSD-2-Clause-Patent
// Everything the program reaches beyond its own memory, as the four seams. Single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_OSSIDESYSTEM_H_
#define PLATFORM_LINUX_OSSIDE_OSSIDESYSTEM_H_

#include "IoPorts.h"
#include "LineSink.h"
#include "PhysicalMemory.h"
#include "SystemFiles.h"

namespace tarnvale::os_side {

struct OsSideSystem {
  PhysicalMemory &Memory;
  IoPorts &Ports;
  SystemFiles &Files;
  LineSink &Log;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_OSSIDESYSTEM_H_

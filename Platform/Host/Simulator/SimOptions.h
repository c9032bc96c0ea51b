// SPDX-License-Identifier: BSD-2-Clause-Patent
// Command-line options of tarnvale-sim.
#ifndef PLATFORM_HOST_SIMULATOR_SIMOPTIONS_H_
#define PLATFORM_HOST_SIMULATOR_SIMOPTIONS_H_

#include <string>
#include <vector>

#include "../SimulatedMachine.h"

namespace tarnvale::sim {

struct SimOptions {
  host::MachineConfig Machine;
  bool Json = false;
  bool Help = false;
};

// Parses Arguments (without the program name). On a bad option returns false and sets Error to a
// one-line message that names the option.
bool ParseSimOptions(const std::vector<std::string> &Arguments, SimOptions *Options,
                     std::string *Error);

// Statuses are given as on IA-32 (0x80000003) or by name (EFI_UNSUPPORTED); on a wider host the
// error bits move to the top of EFI_STATUS.
bool ParseStatus(const std::string &Text, EFI_STATUS *Status);
std::string StatusName(EFI_STATUS Status);

extern const char kSimUsage[];

}  // namespace tarnvale::sim

#endif  // PLATFORM_HOST_SIMULATOR_SIMOPTIONS_H_

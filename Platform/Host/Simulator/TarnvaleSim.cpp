// SPDX-License-Identifier: BSD-2-Clause-Patent
// tarnvale-sim: one whole simulated PEI boot of the module, printed event by event.
#include <iostream>
#include <string>
#include <vector>

#include "../SimulatedMachine.h"
#include "EventPrinter.h"
#include "Pei/Tarnvale/TarnvalePeim/TarnvalePeim.h"
#include "SimOptions.h"

// Parses the options, boots one simulated machine with TarnvaleInit as the module entry, and
// prints its log and summary as text or JSON. The exit code is 2 for a bad command line and 0
// otherwise, whatever status the module returned; that status shows only in the output.
int main(int Argc, char **Argv) {
  using namespace tarnvale;
  const std::vector<std::string> Arguments(Argv + 1, Argv + Argc);
  sim::SimOptions Options;
  std::string Error;
  if (!sim::ParseSimOptions(Arguments, &Options, &Error)) {
    std::cerr << "tarnvale-sim: " << Error << "\n";
    return 2;
  }
  // Tested before the machine is built, so asking for help runs no boot.
  if (Options.Help) {
    std::cout << sim::kSimUsage;
    return 0;
  }

  host::SimulatedMachine Machine(Options.Machine);
  const EFI_STATUS Status = Machine.Boot(TarnvaleInit, "TarnvaleInit");
  const sim::BootSummary Summary = sim::Summarize(Machine.Log(), Options, Status,
                                                  Machine.Foundation().Registrations().size());
  if (Options.Json) {
    sim::PrintJson(std::cout, Machine.Log(), Options, Summary);
  } else {
    sim::PrintText(std::cout, Machine.Log(), Options, Summary);
  }
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
// tarnvale-os-side: the OS side of the nonce-restore contract, run once by /init in a Linux guest. Says every
// line in the kernel log, and powers the machine off after the last wake; exits with kExitStatusReported when
// it stopped after saying why.
#include <errno.h>
#include <string.h>
#include <sys/reboot.h>
#include <unistd.h>

#include "LinuxSeams.h"
#include "OsSideRun.h"
#include "TextLine.h"

using namespace tarnvale::os_side;

int main() {
  DevMemory Memory;
  DevPorts Ports;
  KernelFiles Files;
  KernelLog Log;
  OsSideSystem System = {Memory, Ports, Files, Log};
  const int Status = RunOsSide(System);
  if (Status != 0) {
    return Status;
  }
  sync();
  reboot(RB_POWER_OFF);
  TextLine Line;
  Line.Add("failed: cannot power off: %s", strerror(errno));
  Log.Line(Line.Text);
  return kExitStatusReported;
}

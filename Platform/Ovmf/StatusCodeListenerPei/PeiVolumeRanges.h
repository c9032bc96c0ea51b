// SPDX-License-Identifier: BSD-2-Clause-Patent
// Which memory the PEI core vouches for: the firmware volumes it dispatches from, as its
// FfsFindNextVolume and FfsGetVolumeInfo services report them. On an S3 resume no HOB describes the
// volume the PEIMs run in place from, so the HOB list alone is not enough there.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_PEIVOLUMERANGES_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_PEIVOLUMERANGES_H_

#include "PiPeiServices.h"

// More volumes than this and the answer is no.
#define PEI_READER_MAX_VOLUMES 64u

extern "C" {
// TRUE when [Address, Address + Length), Length > 0, lies wholly inside one volume the PEI core
// reports, and within this build's address space.
BOOLEAN PeiVolumesHold(const EFI_PEI_SERVICES **Services, UINT64 Address, UINT64 Length);
}

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_PEIVOLUMERANGES_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PeiVolumeRanges.h"

#include "HobListRanges.h"

// Asks the PEI core for its volumes by rising index until one contains the whole range, a lookup
// fails or the cap is reached.
extern "C" BOOLEAN PeiVolumesHold(const EFI_PEI_SERVICES **Services, UINT64 Address, UINT64 Length) {
  if (Services == nullptr || *Services == nullptr || !RangeAddressable(Address, Length)) {
    return FALSE;
  }
  for (UINTN Instance = 0; Instance < PEI_READER_MAX_VOLUMES; ++Instance) {
    EFI_PEI_FV_HANDLE Volume = nullptr;
    if (EFI_ERROR((*Services)->FfsFindNextVolume(Services, Instance, &Volume))) {
      return FALSE;  // no more volumes
    }
    EFI_FV_INFO Info = {};
    // A volume whose information cannot be had is skipped, and the search goes on.
    if (!EFI_ERROR((*Services)->FfsGetVolumeInfo(Volume, &Info)) &&
        RangeInside(reinterpret_cast<UINTN>(Info.FvStart), Info.FvSize, Address, Length)) {
      return TRUE;
    }
  }
  return FALSE;
}

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HobListBuilder.h"

void HobListBuilder::Fv(UINT16 Type, UINT64 Base, UINT64 Length) {
  Add(EFI_HOB_FIRMWARE_VOLUME{{Type, sizeof(EFI_HOB_FIRMWARE_VOLUME), 0}, Base, Length});
}

// The header length is the whole structure, which is the distance a walk steps to reach the next
// HOB.
void HobListBuilder::Allocation(UINT64 Base, UINT64 Length) {
  EFI_HOB_MEMORY_ALLOCATION Hob = {};
  Hob.Header = {EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(Hob), 0};
  Hob.AllocDescriptor.MemoryBaseAddress = Base;
  Hob.AllocDescriptor.MemoryLength = Length;
  Add(Hob);
}

void HobListBuilder::Resource(UINT64 Base, UINT64 Length) {
  // Zeroed first, so the fields this builder does not set, such as the owner and the attributes,
  // hold known values.
  EFI_HOB_RESOURCE_DESCRIPTOR Hob = {};
  Hob.Header = {EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(Hob), 0};
  Hob.PhysicalStart = Base;
  Hob.ResourceLength = Length;
  Add(Hob);
}

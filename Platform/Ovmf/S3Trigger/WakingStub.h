// The OS waking vector the trigger installs: a real-mode stub that marks the resume in QEMU's APM
// trace and then ends the machine through isa-debug-exit, as an OS would have taken over there.
#ifndef PLATFORM_OVMF_S3TRIGGER_WAKINGSTUB_H_
#define PLATFORM_OVMF_S3TRIGGER_WAKINGSTUB_H_

#include "UefiSystemTable.h"

// A real-mode vector must lie below 1 MiB.
#define WAKING_STUB_ADDRESS_LIMIT 0xFFFFFu

extern "C" {
// Copies the stub into one page of ACPI NVS memory below 1 MiB (memory an OS keeps across S3).
// Returns the page's address, or 0 when no such page could be allocated.
UINT32 PlaceWakingStub(const EFI_BOOT_SERVICES *BootServices);
}

#endif  // PLATFORM_OVMF_S3TRIGGER_WAKINGSTUB_H_

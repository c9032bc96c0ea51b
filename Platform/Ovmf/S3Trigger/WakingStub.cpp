// The stub runs in real mode with nothing set up: it touches no memory, only two ports.
#include "WakingStub.h"

#include "../OvmfEvidence.h"

namespace {

static_assert(OVMF_APM_STATUS_PORT <= 0xFF && OVMF_DEBUG_EXIT_PORT <= 0xFF, "out imm8 takes a byte port");

// The same bytes decode alike in 16-bit and 32-bit mode.
constexpr UINT8 kStub[] = {
    0xFA,                                // cli
    0xB0, OVMF_WAKE_MARKER,              // mov al, marker
    0xE6, OVMF_APM_STATUS_PORT,          // out APM status, al
    0xB0, OVMF_EXIT_OS_RESUMED,          // mov al, exit value
    0xE6, OVMF_DEBUG_EXIT_PORT,          // out debug-exit, al
    0xF4,                                // hlt
    0xEB, 0xFD,                          // jmp back to hlt
};

}  // namespace

extern "C" UINT32 PlaceWakingStub(const EFI_BOOT_SERVICES *BootServices) {
  EFI_PHYSICAL_ADDRESS Page = WAKING_STUB_ADDRESS_LIMIT;
  const EFI_STATUS Status = BootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page);
  if (EFI_ERROR(Status) || Page + sizeof(kStub) > WAKING_STUB_ADDRESS_LIMIT) {
    return 0;
  }
  UINT8 *Code = reinterpret_cast<UINT8 *>((UINTN)Page);  // NOLINT(performance-no-int-to-ptr)
  for (UINTN Index = 0; Index < sizeof(kStub); ++Index) {
    Code[Index] = kStub[Index];
  }
  return (UINT32)Page;
}

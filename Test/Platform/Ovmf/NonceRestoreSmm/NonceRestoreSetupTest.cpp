// The driver's cold-boot setup against a small stand-in firmware: boot services, the SMM base and access
// protocols and the SMM system table, each of which can fail. A refusal names its reason in one line and
// leaves nothing behind: no page, no table, no handler, no nonce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "FakeChipset.h"
#include "LowPage.h"
#include "NonceRestoreTestSupport.h"
#include "Ovmf/NonceRestoreSmm/NonceRestoreSmm.h"

namespace {

// The driver's GUID written out byte for byte, as a reader of the configuration table sees it.
constexpr UINT8 kDriverGuidBytes[16] = {0xD2, 0x82, 0xC8, 0x53, 0x39, 0x65, 0x4C, 0x45,
                                        0x92, 0xDD, 0xF8, 0xD5, 0x16, 0x2F, 0x85, 0x21};
constexpr UINT8 kSmmBase2GuidBytes[16] = {0xB7, 0xBF, 0xCC, 0xF4, 0xE0, 0xF6, 0xFD, 0x47,
                                          0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91};
constexpr UINT8 kSmmAccess2GuidBytes[16] = {0x74, 0x2B, 0x70, 0xC2, 0x0C, 0x80, 0x31, 0x41,
                                            0x87, 0x46, 0x8F, 0xB5, 0xB8, 0x9C, 0xE4, 0xAC};

bool IsGuid(const EFI_GUID *Guid, const UINT8 (&Bytes)[16]) { return std::memcmp(Guid, Bytes, 16) == 0; }

// What the stand-in firmware does, and what it saw.
struct FakeFirmware {
  bool HasSmmBase = true;
  BOOLEAN InSmm = TRUE;
  UINT32 SmstSignature = SMM_SYSTEM_TABLE2_SIGNATURE;
  bool HasSmmAccess = true;
  EFI_STATUS CapabilitiesStatus = EFI_SUCCESS;
  std::vector<EFI_SMRAM_DESCRIPTOR> Smram;
  EFI_STATUS AllocateStatus = EFI_SUCCESS;
  EFI_PHYSICAL_ADDRESS PageToGive = LowPage::kAddress;
  EFI_STATUS InstallStatus = EFI_SUCCESS;
  EFI_STATUS RegisterStatus = EFI_SUCCESS;

  std::vector<EFI_PHYSICAL_ADDRESS> Allocated;
  std::vector<EFI_PHYSICAL_ADDRESS> Freed;
  std::map<std::vector<UINT8>, VOID *> Tables;
  std::vector<EFI_SMM_HANDLER_ENTRY_POINT2> Handlers;
  std::vector<const EFI_GUID *> HandlerTypes;
  EFI_PHYSICAL_ADDRESS AllocationLimit = 0;
  EFI_MEMORY_TYPE AllocationType = EfiReservedMemoryType;

  EFI_BOOT_SERVICES BootServices = {};
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  EFI_SMM_BASE2_PROTOCOL SmmBase = {};
  EFI_SMM_ACCESS2_PROTOCOL SmmAccess = {};

  static FakeFirmware *Active;

  FakeFirmware() {
    Active = this;
    BootServices.AllocatePages = AllocatePages;
    BootServices.FreePages = FreePages;
    BootServices.InstallConfigurationTable = InstallConfigurationTable;
    BootServices.LocateProtocol = LocateProtocol;
    SmmBase.InSmm = InSmmService;
    SmmBase.GetSmstLocation = GetSmstLocation;
    SmmAccess.GetCapabilities = GetCapabilities;
    Smst.SmiHandlerRegister = SmiHandlerRegister;
  }
  ~FakeFirmware() { Active = nullptr; }

  static EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
    EXPECT_EQ(Type, AllocateMaxAddress);
    EXPECT_EQ(Pages, 1u);
    Active->AllocationLimit = *Memory;
    Active->AllocationType = MemoryType;
    if (EFI_ERROR(Active->AllocateStatus)) {
      return Active->AllocateStatus;
    }
    *Memory = Active->PageToGive;
    Active->Allocated.push_back(*Memory);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
    EXPECT_EQ(Pages, 1u);
    Active->Freed.push_back(Memory);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
    if (EFI_ERROR(Active->InstallStatus) && Table != nullptr) {
      return Active->InstallStatus;
    }
    const std::vector<UINT8> Key(reinterpret_cast<const UINT8 *>(Guid), reinterpret_cast<const UINT8 *>(Guid) + 16);
    if (Table == nullptr) {
      Active->Tables.erase(Key);
    } else {
      Active->Tables[Key] = Table;
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
    EXPECT_EQ(Registration, nullptr);
    if (IsGuid(Protocol, kSmmBase2GuidBytes) && Active->HasSmmBase) {
      *Interface = &Active->SmmBase;
      return EFI_SUCCESS;
    }
    if (IsGuid(Protocol, kSmmAccess2GuidBytes) && Active->HasSmmAccess) {
      *Interface = &Active->SmmAccess;
      return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI InSmmService(const EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *InSmram) {
    *InSmram = Active->InSmm;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL *, EFI_SMM_SYSTEM_TABLE2 **Smst) {
    Active->Smst.Hdr.Signature = Active->SmstSignature;
    *Smst = &Active->Smst;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetCapabilities(const EFI_SMM_ACCESS2_PROTOCOL *, UINTN *SmramMapSize,
                                           EFI_SMRAM_DESCRIPTOR *SmramMap) {
    if (EFI_ERROR(Active->CapabilitiesStatus)) {
      return Active->CapabilitiesStatus;
    }
    const UINTN Needed = Active->Smram.size() * sizeof(EFI_SMRAM_DESCRIPTOR);
    if (*SmramMapSize < Needed) {
      *SmramMapSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    *SmramMapSize = Needed;
    if (Needed != 0) {
      std::memcpy(SmramMap, Active->Smram.data(), Needed);
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_GUID *HandlerType,
                                       EFI_HANDLE *DispatchHandle) {
    if (EFI_ERROR(Active->RegisterStatus)) {
      return Active->RegisterStatus;
    }
    Active->Handlers.push_back(Handler);
    Active->HandlerTypes.push_back(HandlerType);
    *DispatchHandle = &Active->Handlers;
    return EFI_SUCCESS;
  }
};

FakeFirmware *FakeFirmware::Active = nullptr;

EFI_STATUS EFIAPI SomeHandler(EFI_HANDLE, const VOID *, VOID *, UINTN *) { return EFI_SUCCESS; }

EFI_SMRAM_DESCRIPTOR Range(UINT64 Start, UINT64 Size) { return {Start, Start, Size, 0}; }

class NonceRestoreSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SMRAM holds the driver's own state, as it does on the machine.
    const UINT64 StateAt = reinterpret_cast<UINTN>(&State) & ~UINT64{0xFFF};
    Firmware.Smram = {Range(0x30000, 0x10000), Range(StateAt, 0x2000)};
    for (unsigned Index = 0; Index < NONCE_PAGE_BYTES; ++Index) {
      Page.Bytes()[Index] = 0xA5;  // whatever the page held before
    }
  }

  EFI_STATUS RunSetup() {
    return NonceRestoreSetup(&State, &Firmware.BootServices, SomeHandler, kTestNonce, NonceFromRdrand);
  }

  bool PageHolds(UINT8 Byte, unsigned From) const {
    for (unsigned Index = From; Index < NONCE_PAGE_BYTES; ++Index) {
      if (Page.Bytes()[Index] != Byte) {
        return false;
      }
    }
    return true;
  }

  FakeChipset Chipset;
  LowPage Page;
  FakeFirmware Firmware;
  NONCE_RESTORE_STATE State = {};
};

TEST_F(NonceRestoreSetupTest, PublishesTheNoncePageAndRegistersARootHandler) {
  ASSERT_EQ(RunSetup(), EFI_SUCCESS) << Chipset.Text();
  ASSERT_EQ(Firmware.Handlers.size(), 1u);
  EXPECT_EQ(Firmware.Handlers[0], &SomeHandler);
  EXPECT_EQ(Firmware.HandlerTypes[0], nullptr) << "a root handler: called on every SMI";
  const std::vector<UINT8> DriverGuid(kDriverGuidBytes, kDriverGuidBytes + 16);
  ASSERT_EQ(Firmware.Tables.count(DriverGuid), 1u);
  EXPECT_EQ(reinterpret_cast<UINTN>(Firmware.Tables[DriverGuid]), LowPage::kAddress);
  EXPECT_EQ(Firmware.AllocationType, EfiACPIMemoryNVS);
  EXPECT_EQ(Firmware.AllocationLimit, 0xFFFFFu) << "below 1 MiB, for a real-mode waking vector";
  EXPECT_TRUE(Firmware.Freed.empty());

  NONCE_PAGE Record;
  std::memcpy(&Record, const_cast<const UINT8 *>(Page.Bytes()), sizeof(Record));
  EXPECT_EQ(Record.Signature, 0x504E4E54u);
  EXPECT_EQ(Record.Length, 32u);
  EXPECT_EQ(Record.RestoreCount, 0u);
  EXPECT_EQ(Record.Reserved, 0u);
  EXPECT_EQ(std::memcmp(Record.Nonce, kTestNonce, NONCE_SIZE), 0);
  EXPECT_TRUE(PageHolds(0, sizeof(NONCE_PAGE))) << "the rest of the page is cleared";

  EXPECT_EQ(State.PageAddress, LowPage::kAddress);
  EXPECT_EQ(State.PmBase, FakeChipset::kPmBase);
  EXPECT_EQ(State.Smram.Count, 2u);
  EXPECT_EQ(State.RestoreCount, 0u);
  EXPECT_EQ(Chipset.PciAddress, 0x80000010u) << "the PCI address register is put back";
  EXPECT_EQ(Chipset.Text(), "[nonce-smm] ready: nonce from RDRAND, kept in SMRAM, fingerprint " +
                                FingerprintText(kTestNonce) +
                                "; page at 0x9F000, outside the 2 SMRAM range(s); PM base 0x600\n");
  EXPECT_FALSE(ShowsNonceWords(Chipset.Text(), kTestNonce));
}

struct Refusal {
  const char *Reason;
  EFI_STATUS Status;
  std::function<void(FakeFirmware &, FakeChipset &)> Break;
};

class NonceRestoreSetupRefusalTest : public NonceRestoreSetupTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NonceRestoreSetupRefusalTest, NamesTheReasonAndLeavesNothingBehind) {
  const Refusal &Case = GetParam();
  Case.Break(Firmware, Chipset);
  EXPECT_EQ(RunSetup(), Case.Status);
  EXPECT_EQ(Chipset.Text(), std::string("[nonce-smm] not set up: ") + Case.Reason + "\n");
  EXPECT_TRUE(Firmware.Handlers.empty());
  EXPECT_TRUE(Firmware.Tables.empty());
  EXPECT_EQ(Firmware.Freed, Firmware.Allocated) << "every page given back";
  EXPECT_EQ(State.PageAddress, 0u);
  EXPECT_TRUE(std::all_of(State.Nonce, State.Nonce + NONCE_SIZE, [](UINT8 B) { return B == 0; }));
  EXPECT_TRUE(PageHolds(0xA5, 0) || PageHolds(0, 0)) << "the nonce stays out of the page";
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, NonceRestoreSetupRefusalTest,
    ::testing::Values(
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.HasSmmBase = false; }},
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.InSmm = FALSE; }},
        Refusal{"not running in SMM, or no SMM system table", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.SmstSignature = 0x54535953; }},
        Refusal{"no SMM access protocol, so no SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.HasSmmAccess = false; }},
        Refusal{"the SMM access protocol gives no SMRAM map", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.CapabilitiesStatus = EFI_DEVICE_ERROR; }},
        Refusal{"the SMRAM map has more ranges than this driver keeps", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.resize(9, Range(0x30000, 0x10000)); }},
        Refusal{"the SMRAM map is empty", EFI_UNSUPPORTED, [](FakeFirmware &F, FakeChipset &) { F.Smram.clear(); }},
        Refusal{"the SMRAM map holds an empty range or one past the end of memory", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram[0].PhysicalSize = 0; }},
        Refusal{"the driver's own data lies outside the SMRAM map, so the map is wrong", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.pop_back(); }},
        Refusal{"the LPC bridge gives no power-management I/O base", EFI_UNSUPPORTED,
                [](FakeFirmware &, FakeChipset &C) { C.PmBaseRegister = 0x600; }},
        Refusal{"no page of ACPI NVS memory below 1 MiB", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.AllocateStatus = EFI_OUT_OF_RESOURCES; }},
        Refusal{"no page of ACPI NVS memory below 1 MiB", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = 0x100000; }},
        Refusal{"no page of ACPI NVS memory below 1 MiB", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.PageToGive = LowPage::kAddress + 0x800; }},
        Refusal{"the page given for the nonce lies in SMRAM", EFI_UNSUPPORTED,
                [](FakeFirmware &F, FakeChipset &) { F.Smram.push_back(Range(LowPage::kAddress + 0xFFF, 1)); }},
        Refusal{"the page could not be published as a configuration table", EFI_OUT_OF_RESOURCES,
                [](FakeFirmware &F, FakeChipset &) { F.InstallStatus = EFI_OUT_OF_RESOURCES; }},
        Refusal{"the SMI handler could not be registered", EFI_INVALID_PARAMETER,
                [](FakeFirmware &F, FakeChipset &) { F.RegisterStatus = EFI_INVALID_PARAMETER; }}));

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The volumes and images make_fixtures.py builds with the packaging library, loaded into buffers of
// exactly their size (so the sanitizers see any read past them), and a recorder of dispatch events.
#ifndef TEST_PLATFORM_PEIDISPATCHER_DISPATCHERFIXTURES_H_
#define TEST_PLATFORM_PEIDISPATCHER_DISPATCHERFIXTURES_H_

#include <string>
#include <vector>

#include "PeiDispatcher/PeiDispatcher.h"

namespace tarnvale::test {

// Keep in step with make_fixtures.py.
constexpr UINT32 kFixtureBase = 0xFFFE0000u;
constexpr UINT32 kFixtureImageBase = 0xFFFE1000u;  // where image.pe32 is linked
constexpr UINT32 kFixtureEntryRva = 0x200u;
constexpr EFI_GUID kPeimName = {0x6E1B3C52, 0x8F0A, 0x4D7E, {0xB2, 0xC4, 0x19, 0xA5, 0xF0, 0xD3, 0xE8, 0x71}};
constexpr EFI_GUID kEarlyName = {0x0C7D2E94, 0x5B3A, 0x4F18, {0xA6, 0xD0, 0x7E, 0x2B, 0x9C, 0x41, 0xF5, 0x63}};
constexpr EFI_GUID kLateName = {0xA41F6D08, 0x3C2E, 0x4B97, {0x8D, 0x15, 0xF0, 0xE6, 0xC3, 0xB2, 0xA9, 0x74}};
constexpr EFI_GUID kEarlyPpi = {0x5D92C7A3, 0x1E4F, 0x4B68, {0x9C, 0x0D, 0x3A, 0x7B, 0x6E, 0x2F, 0x1D, 0x84}};

std::vector<UINT8> LoadFixture(const std::string &Name);
FLASH_REGION RegionOf(const std::vector<UINT8> &Bytes, UINT32 Address = kFixtureBase);
std::string GuidText(const EFI_GUID &Guid);
std::string FindingText(const DISPATCH_FINDING &Finding);

// Everything the dispatcher reported, in order; OnDispatch runs as each PEIM is dispatched.
struct DispatchRecord {
  explicit DispatchRecord(PPI_DATABASE *Ppis) : Ppis(Ppis) {}
  PEI_DISPATCH_COUNTS Run(const FLASH_REGION &Flash);

  PPI_DATABASE *Ppis;
  std::vector<DISPATCH_FINDING> Refusals;
  std::vector<DISPATCH_FINDING> PassedOver;
  std::vector<PEIM_CANDIDATE> Dispatched;
  std::vector<PEIM_CANDIDATE> Unsatisfied;
  void (*OnDispatch)(DispatchRecord *Record, const PEIM_CANDIDATE &Peim) = nullptr;
};

}  // namespace tarnvale::test

#endif  // TEST_PLATFORM_PEIDISPATCHER_DISPATCHERFIXTURES_H_

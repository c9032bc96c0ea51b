// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Guid/EndOfPeiPhasePpi.h"
#include "SimulatedMachine.h"

namespace {

using tarnvale::host::Event;
using tarnvale::host::EventKind;
using tarnvale::host::SimulatedMachine;

// Checks the simulated PEI foundation itself: how it answers services it does not provide, and
// which registered notifies it runs at the end of PEI. The first test reads the calls back from
// the machine's log. The second registers descriptors that all point to CountingNotify, whose only
// effect is to raise this counter; being global, the counter is set to zero before the step it
// measures.
int gCalls = 0;
EFI_STATUS EFIAPI CountingNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  ++gCalls;
  return EFI_SUCCESS;
}

constexpr EFI_GUID kEndOfPei = EFI_PEI_END_OF_PEI_PHASE_PPI_GUID;
// Matches no PPI the tests install, so a notify registered for it must stay silent.
constexpr EFI_GUID kOther = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

TEST(SimulatedPeiFoundation, UnusedServicesReportTheCallAndFail) {
  SimulatedMachine Machine;
  const EFI_PEI_SERVICES &Table = Machine.Foundation().Table();
  EXPECT_EQ(Table.InstallPpi(), EFI_UNSUPPORTED);
  EXPECT_EQ(Table.FreePages(), EFI_UNSUPPORTED);
  // Entries with PI signatures of their own answer the same way.
  const EFI_PEI_SERVICES *Pointer = &Table;
  VOID *Found = nullptr;
  EFI_PEI_FV_HANDLE Volume = nullptr;
  EXPECT_EQ(Table.LocatePpi(&Pointer, &kOther, 0, nullptr, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Table.GetHobList(&Pointer, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Table.FfsFindNextVolume(&Pointer, 0, &Volume), EFI_UNSUPPORTED);
  EXPECT_EQ(Table.FfsGetVolumeInfo(Volume, nullptr), EFI_UNSUPPORTED);
  std::vector<std::string> Names;
  for (const Event &E : Machine.Log()) {
    if (E.Kind == EventKind::UnexpectedService) {
      Names.push_back(E.Name);
    }
  }
  // Compares the whole list, so each call must be logged once, by name and in the order made.
  EXPECT_EQ(Names, (std::vector<std::string>{"InstallPpi", "FreePages", "LocatePpi", "GetHobList",
                                             "FfsFindNextVolume", "FfsGetVolumeInfo"}));
  EXPECT_EQ(Table.Hdr.Signature, PEI_SERVICES_SIGNATURE);
}

TEST(SimulatedPeiFoundation, EndOfPeiRunsOnlyMatchingNotifiesOfWellFormedLists) {
  SimulatedMachine Machine;
  const EFI_PEI_SERVICES **Services = Machine.Foundation().ServicesTablePointer();
  // Only the last entry carries the terminate flag, which is how the foundation knows where the
  // list ends.
  const EFI_PEI_NOTIFY_DESCRIPTOR List[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &kOther, CountingNotify},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kEndOfPei, CountingNotify}};
  // Ends properly but lacks the callback flag, so NotifyPpi refuses it.
  const EFI_PEI_NOTIFY_DESCRIPTOR NotACallback[] = {
      {EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kEndOfPei, CountingNotify}};
  EXPECT_EQ((*Services)->NotifyPpi(Services, List), EFI_SUCCESS);
  EXPECT_EQ((*Services)->NotifyPpi(Services, NotACallback), EFI_INVALID_PARAMETER);
  // Counts descriptors and not calls: two from the first list and none from the refused one.
  EXPECT_EQ(Machine.Foundation().Registrations().size(), 2u);
  gCalls = 0;
  // Of the two registered descriptors only the one for kEndOfPei matches; the return value and the
  // counter must agree on that.
  EXPECT_EQ(Machine.Foundation().InstallEndOfPei(), 1u);
  EXPECT_EQ(gCalls, 1);
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DispatcherFixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "PeiDispatcher/TextBuffer.h"

namespace tarnvale::test {

// Throws when the file cannot be opened, so a missing fixture fails the test instead of passing
// for an empty volume.
std::vector<UINT8> LoadFixture(const std::string &Name) {
  std::ifstream In(std::string(TARNVALE_DISPATCHER_FIXTURES) + "/" + Name, std::ios::binary);
  if (!In) {
    throw std::runtime_error("no fixture " + Name);
  }
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The region points into Bytes and owns nothing: the vector must outlive it and must not be
// resized meanwhile.
FLASH_REGION RegionOf(const std::vector<UINT8> &Bytes, UINT32 Address) {
  return FLASH_REGION{Bytes.data(), Address, static_cast<UINT32>(Bytes.size())};
}

std::string GuidText(const EFI_GUID &Guid) {
  CHAR8 Text[40];
  TEXT_BUFFER Buffer = TextBufferOf(Text, sizeof(Text));
  TextAppendGuid(&Buffer, &Guid);
  return Text;
}

std::string FindingText(const DISPATCH_FINDING &Finding) {
  CHAR8 Text[256];
  FormatDispatchFinding(&Finding, Text, sizeof(Text));
  return Text;
}

namespace {

// Valid only because Run passes its own DispatchRecord as the hooks' context.
DispatchRecord *AsRecord(VOID *Context) { return static_cast<DispatchRecord *>(Context); }

VOID RecordRefusal(VOID *Context, const DISPATCH_FINDING *Finding) { AsRecord(Context)->Refusals.push_back(*Finding); }

VOID RecordPassedOver(VOID *Context, const DISPATCH_FINDING *Finding) {
  AsRecord(Context)->PassedOver.push_back(*Finding);
}

VOID RecordDispatch(VOID *Context, const PEIM_CANDIDATE *Peim) {
  DispatchRecord *Record = AsRecord(Context);
  // Recorded before OnDispatch runs, so the callback finds this PEIM as the last entry of
  // Dispatched.
  Record->Dispatched.push_back(*Peim);
  if (Record->OnDispatch != nullptr) {
    Record->OnDispatch(Record, *Peim);
  }
}

VOID RecordUnsatisfied(VOID *Context, const PEIM_CANDIDATE *Peim) { AsRecord(Context)->Unsatisfied.push_back(*Peim); }

}  // namespace

// The lists are not cleared first: a second Run on the same record appends to them.
PEI_DISPATCH_COUNTS DispatchRecord::Run(const FLASH_REGION &Flash) {
  // Filled by position. The refusal and passed-over hooks have the same signature, so swapping
  // them would still compile and would mix up the two lists.
  const PEI_DISPATCH_HOOKS Hooks = {this, RecordRefusal, RecordPassedOver, RecordDispatch, RecordUnsatisfied};
  return DispatchFirmwareVolume(&Flash, Ppis, &Hooks);
}

}  // namespace tarnvale::test

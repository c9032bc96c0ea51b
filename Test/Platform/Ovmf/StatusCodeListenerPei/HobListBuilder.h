// SPDX-License-Identifier: BSD-2-Clause-Patent
// A HOB list for tests, built in 8-byte words as PEI lays it out.
#ifndef TEST_PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTBUILDER_H_
#define TEST_PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTBUILDER_H_

#include <cstring>
#include <vector>

#include "PiHob.h"

class HobListBuilder {
 public:
  // Rounds up to whole words, so the next HOB starts 8-byte aligned: a 24-byte volume HOB takes
  // three. Growing the vector can move it, so take Start() only after the last Add.
  template <typename Hob>
  void Add(const Hob &H) {
    const size_t At = Words_.size();
    Words_.resize(At + (sizeof(H) + 7) / 8, 0);
    std::memcpy(&Words_[At], &H, sizeof(H));
  }
  void Fv(UINT16 Type, UINT64 Base, UINT64 Length);
  void Allocation(UINT64 Base, UINT64 Length);
  void Resource(UINT64 Base, UINT64 Length);
  // Appends just the 8 header bytes whatever Length claims, which lets a test build a malformed
  // HOB.
  void Header(UINT16 Type, UINT16 Length) { Add(EFI_HOB_GENERIC_HEADER{Type, Length, 0}); }
  void End() { Header(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER)); }
  const VOID *Start() const { return Words_.data(); }

 private:
  std::vector<UINT64> Words_;
};

#endif  // TEST_PLATFORM_OVMF_STATUSCODELISTENERPEI_HOBLISTBUILDER_H_

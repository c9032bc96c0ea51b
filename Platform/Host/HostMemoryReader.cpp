// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HostMemoryReader.h"

#include <link.h>

#include <utility>
#include <vector>

namespace tarnvale::host {
namespace {

using Range = std::pair<UINTN, UINTN>;  // [first, last) of one segment

int CollectConstantSegments(dl_phdr_info *Info, size_t, void *Data) {
  auto *Ranges = static_cast<std::vector<Range> *>(Data);
  // The first object is the program itself; shared libraries are not the platform's memory.
  for (ElfW(Half) Index = 0; Index < Info->dlpi_phnum; ++Index) {
    const ElfW(Phdr) &Header = Info->dlpi_phdr[Index];
    if (Header.p_type == PT_LOAD && (Header.p_flags & PF_R) != 0 && (Header.p_flags & PF_W) == 0) {
      const UINTN First = Info->dlpi_addr + Header.p_vaddr;
      Ranges->emplace_back(First, First + Header.p_memsz);
    }
  }
  return 1;
}

const std::vector<Range> &ConstantSegments() {
  static const std::vector<Range> Ranges = [] {
    std::vector<Range> Found;
    dl_iterate_phdr(CollectConstantSegments, &Found);
    return Found;
  }();
  return Ranges;
}

// Any byte of a mapped read-only segment may be read, across the ends of the constants in it;
// AddressSanitizer's redzones between constants are no memory the program lacks, so this one copy
// is left uninstrumented.
__attribute__((no_sanitize("address"))) VOID CopyConstantBytes(UINT8 *To, UINTN From, UINTN Length) {
  const volatile UINT8 *Bytes = reinterpret_cast<const volatile UINT8 *>(From);
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = Bytes[Index];
  }
}

BOOLEAN ReadConstant(VOID *, UINTN Address, VOID *Buffer, UINTN Length) {
  if (!HostAddressRangeIsConstant(Address, Length)) {
    return FALSE;
  }
  CopyConstantBytes(static_cast<UINT8 *>(Buffer), Address, Length);
  return TRUE;
}

}  // namespace

BOOLEAN HostAddressRangeIsConstant(UINTN Address, UINTN Length) {
  if (Length == 0 || Address + Length < Address) {
    return FALSE;
  }
  for (const Range &Segment : ConstantSegments()) {
    if (Address >= Segment.first && Address + Length <= Segment.second) {
      return TRUE;
    }
  }
  return FALSE;
}

DEBUG_MEMORY_READER HostConstantMemoryReader() { return DEBUG_MEMORY_READER{ReadConstant, nullptr}; }

}  // namespace tarnvale::host

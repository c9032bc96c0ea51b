// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Linux guest as the OS side's seams see it, on the host: physical memory as regions, I/O ports, the
// kernel's files, and the kernel log, each access recorded in one ordered list. Builders lay out boot_params,
// UEFI system and configuration tables of either word size, the nonce page and the FADT as the guest holds them.
#ifndef TEST_PLATFORM_LINUX_FAKEGUEST_H_
#define TEST_PLATFORM_LINUX_FAKEGUEST_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "OsSideSystem.h"
#include "Ovmf/NonceRestoreSmm/NoncePage.h"

namespace tarnvale::test {

class FakeGuest final : public os_side::PhysicalMemory,
                        public os_side::IoPorts,
                        public os_side::SystemFiles,
                        public os_side::LineSink {
 public:
  int Read(uint64_t Address, void *Buffer, size_t Length) override;
  int Write(uint64_t Address, const void *Buffer, size_t Length) override;
  int Write8(uint16_t Port, uint8_t Value) override;
  int Read16(uint16_t Port, uint16_t *Value) override;
  int Read(const char *Path, char *Buffer, size_t Capacity, size_t *Length) override;
  int Write(const char *Path, const char *Text) override;
  int ReadAt(const char *Path, uint64_t Offset, void *Bytes, size_t Length) override;
  int WriteAt(const char *Path, uint64_t Offset, const void *Bytes, size_t Length) override;
  void Line(const char *Text) override;

  os_side::OsSideSystem System() { return {*this, *this, *this, *this}; }

  // Memory: bytes at Address; reads and writes must fall inside one region, else EFAULT.
  void Map(uint64_t Address, std::vector<uint8_t> Bytes);
  std::vector<uint8_t> &Region(uint64_t Address) { return Memory[Address]; }

  std::map<std::string, std::string> Files;  // what each readable file holds
  std::map<std::string, int> WriteErrors;     // errno for a write to this path
  int MemoryWriteError = 0;                   // errno for every memory write
  std::map<uint16_t, uint16_t> Registers;     // what Read16 answers, per port (absent: EIO)
  // Called for each write to /sys/power/state that succeeds: the machine sleeps and wakes.
  std::function<void(FakeGuest &)> OnSuspend;
  // Called for each write of 0xFB to port 0xB2: what SMM does with a run-time 0xFB.
  std::function<void(FakeGuest &)> OnRuntimeFb;
  // Binary files (a PCI device's config space), read and written at offsets; each write is an event.
  std::map<std::string, std::vector<uint8_t>> BinaryFiles;

  std::vector<std::string> Events;  // "line TEXT", "port 0xB3 <- 0xC3", "file PATH <- TEXT", "memory write 0x9F000 +4096"
  std::vector<std::string> Lines() const;  // the lines alone

 private:
  std::map<uint64_t, std::vector<uint8_t>> Memory;
  uint8_t *Find(uint64_t Address, size_t Length);
  // Where Length bytes at Offset of a binary file lie: 0, ENOENT for no such file, EIO past its end.
  int BinarySpan(const char *Path, uint64_t Offset, size_t Length, uint8_t **Bytes);
};

// Field by field, little-endian.
void PutLe(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value, size_t Width);

inline constexpr uint64_t kSystemTableAddress = 0x1E9EC010;
inline constexpr uint64_t kConfigurationTableAddress = 0x1E9ECB10;
inline constexpr uint64_t kPageAddress = 0x9F000;
// The first lines of /proc/iomem as Debian's kernel shows them on this firmware, the page's range reserved.
inline constexpr char kIomem[] =
    "00000000-00000fff : Reserved\n"
    "00001000-0009efff : System RAM\n"
    "0009f000-0009ffff : Reserved\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "000f0000-000fffff : System ROM\n"
    "00100000-1e9ebfff : System RAM\n"
    "  01000000-01e02116 : Kernel code\n"
    "1e9ec000-1e9effff : Reserved\n";
inline constexpr EFI_GUID kNoncePageGuid = NONCE_RESTORE_SMM_GUID;
inline constexpr EFI_GUID kOtherGuid = {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

struct TableEntry {
  EFI_GUID Guid;
  uint64_t Table;
};

// A guest as the real one is: boot_params with the loader signature, the system table of WordBits with the
// entries, config_table and fw_platform_size agreeing, a FADT whose PM1a event block is 0x600, and a
// nonce page at kPageAddress holding Record (the rest zero).
struct GuestLayout {
  unsigned WordBits = 32;
  const char *LoaderSignature = "EL32";
  uint64_t SystemTable = kSystemTableAddress;
  std::vector<TableEntry> Entries = {{kOtherGuid, 0x1EB7E014}, {kNoncePageGuid, kPageAddress}};
  NONCE_PAGE Record = {NONCE_PAGE_SIGNATURE, sizeof(NONCE_PAGE), 0, 1,
                       {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
};
void LayOut(FakeGuest &Guest, const GuestLayout &Layout);

// A FADT of Length bytes (its header's length too) with PM1a_EVT_BLK and, when Length holds it, X_PM1a_EVT_BLK.
std::string Fadt(size_t Length, uint32_t Pm1aEventBlock, uint8_t XSpace, uint64_t XAddress);

}  // namespace tarnvale::test

#endif  // TEST_PLATFORM_LINUX_FAKEGUEST_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finding the nonce page through boot_params, the system table and the configuration table, in both firmware
// word sizes, over fake memory: where the driver's entry is, and each way the walk or the page can be wrong, as
// the cold boot line says it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "FakeGuest.h"
#include "NoncePageFinder.h"
#include "OsSideLines.h"
#include "ReservedMemory.h"

namespace tarnvale::test {
namespace {

// Runs FindNoncePage over a fake guest and judges it mainly by the text ColdBootLine makes of the
// result, so the search and its wording are checked together. The guest is passed twice because
// one object serves as both physical memory and the kernel's files. A test sets up a GuestLayout,
// calls LayOut, damages or extends the guest if it needs to, and then calls this helper. Location
// is optional, for tests that also look at the address or the record.
std::string ColdBootLineOf(FakeGuest &Guest, os_side::NoncePageLocation *Location = nullptr) {
  os_side::NoncePageLocation Found;
  os_side::FindNoncePage(Guest, Guest, &Found);
  if (Location != nullptr) {
    *Location = Found;
  }
  os_side::TextLine Line;
  os_side::ColdBootLine(&Line, Found);
  return Line.Text;
}

// Stops just before the fingerprint's value, so it serves as a prefix.
constexpr char kFound[] = "cold boot: nonce page at 0x0009F000, restore count 0, nonce from RDRAND, fingerprint ";

TEST(NoncePageFinder, FindsTheDriversEntryFirstLastOrAmongOthersInBothWordSizes) {
  const TableEntry Driver = {kNoncePageGuid, kPageAddress};
  const TableEntry Other = {kOtherGuid, 0x1EB7E014};
  // The driver's entry stands alone, first, last and in the middle, so a search that skips either
  // end of the table or steps by the wrong entry size misses it in at least one of them.
  const std::vector<std::vector<TableEntry>> Tables = {
      {Driver}, {Driver, Other, Other}, {Other, Other, Driver}, {Other, Driver, Other}};
  for (unsigned WordBits : {32u, 64u}) {
    for (const auto &Entries : Tables) {
      FakeGuest Guest;
      GuestLayout Layout;
      Layout.WordBits = WordBits;
      // Keeps the signature in step with the word size, as on a consistent machine.
      Layout.LoaderSignature = WordBits == 32 ? "EL32" : "EL64";
      Layout.Entries = Entries;
      LayOut(Guest, Layout);
      os_side::NoncePageLocation Location;
      const std::string Line = ColdBootLineOf(Guest, &Location);
      // One is taken off the size for the terminating zero, which the line's text does not contain
      // at that place.
      EXPECT_EQ(Line.substr(0, sizeof(kFound) - 1), kFound) << WordBits << "-bit, " << Entries.size() << " entries";
      EXPECT_TRUE(Location.Found);
      EXPECT_EQ(Location.Address, kPageAddress);
      EXPECT_EQ(memcmp(Location.Record.Nonce, Layout.Record.Nonce, NONCE_SIZE), 0);
    }
  }
}

// Nothing is mapped at 0x9E000, so a search that went on to the later entry would end at a page it
// cannot read.
TEST(NoncePageFinder, TheFirstOfTwoEntriesCounts) {
  FakeGuest Guest;
  GuestLayout Layout;
  Layout.Entries = {{kNoncePageGuid, kPageAddress}, {kNoncePageGuid, 0x9E000}};
  LayOut(Guest, Layout);
  os_side::NoncePageLocation Location;
  ColdBootLineOf(Guest, &Location);
  EXPECT_EQ(Location.Address, kPageAddress);
}

TEST(NoncePageFinder, EachWrongStepOfTheWalkSaysWhy) {
  const struct {
    const char *What;
    std::function<void(GuestLayout &)> ChangeLayout;  // before the guest is laid out
    std::function<void(FakeGuest &)> ChangeGuest;     // after
    const char *Line;
  } Cases[] = {
      {"no driver entry", [](GuestLayout &L) { L.Entries = {{kOtherGuid, 1}, {kOtherGuid, 2}}; }, nullptr,
       "cold boot: no nonce page (the configuration table has no entry for the nonce-restore SMM driver)"},
      {"no entries at all", [](GuestLayout &L) { L.Entries = {}; }, nullptr,
       "cold boot: no nonce page (the configuration table has no entry for the nonce-restore SMM driver)"},
      {"a wrong loader signature", [](GuestLayout &L) { L.LoaderSignature = "EL16"; }, nullptr,
       "cold boot: no nonce page (boot_params loader signature 0x36314C45 is neither EL32 nor EL64)"},
      {"boot_params cut short",
       nullptr, [](FakeGuest &G) { G.Files[os_side::kBootParamsPath].resize(0x1D8); },
       "cold boot: no nonce page (boot_params is 472 bytes, too short for efi_info)"},
      {"no boot_params", nullptr, [](FakeGuest &G) { G.Files.erase(os_side::kBootParamsPath); },
       "cold boot: no nonce page (cannot read /sys/kernel/boot_params/data: No such file or directory)"},
      {"no system table address", nullptr,
       [](FakeGuest &G) {
         G.Files[os_side::kBootParamsPath].replace(0x1C4, 4, std::string(4, '\0'));
         G.Files[os_side::kBootParamsPath].replace(0x1D8, 4, std::string(4, '\0'));
       },
       "cold boot: no nonce page (boot_params holds no EFI system table address)"},
      {"a wrong system table signature", nullptr, [](FakeGuest &G) { G.Region(kSystemTableAddress)[7] = 'X'; },
       "cold boot: no nonce page (the system table at 0x1E9EC010 has signature 0x5853595320494249, not IBI SYST)"},
      {"an unreadable system table",
       nullptr, [](FakeGuest &G) { G.Region(kSystemTableAddress).resize(0x70); },
       "cold boot: no nonce page (the system table at 0x1E9EC010 cannot be read)"},
      {"a word size neither 32 nor 64",
       nullptr, [](FakeGuest &G) { G.Files[os_side::kFirmwareWordSizePath] = "16\n"; },
       "cold boot: no nonce page (/sys/firmware/efi/fw_platform_size reads \"16\", neither 32 nor 64)"},
      {"config_table disagreeing",
       nullptr, [](FakeGuest &G) { G.Files[os_side::kConfigTablePath] = "0x1e9ecb20\n"; },
       "cold boot: no nonce page (the system table puts the configuration table at 0x1E9ECB10, "
       "/sys/firmware/efi/config_table says 0x1E9ECB20)"},
      {"config_table not an address",
       nullptr, [](FakeGuest &G) { G.Files[os_side::kConfigTablePath] = "1e9ecb10\n"; },
       "cold boot: no nonce page (/sys/firmware/efi/config_table reads \"1e9ecb10\", not an address)"},
      {"an entry count past what can be read",
       nullptr, [](FakeGuest &G) { PutLe(G.Region(kSystemTableAddress), 0x40, 3, 4); },
       "cold boot: no nonce page (the configuration table of 3 entries at 0x1E9ECB10 cannot be read (entry 2))"},
      {"an entry count past the limit",
       nullptr, [](FakeGuest &G) { PutLe(G.Region(kSystemTableAddress), 0x40, 0xFFFFFFFF, 4); },
       "cold boot: no nonce page (the configuration table at 0x1E9ECB10 claims 4294967295 entries, more than 4096)"},
      {"an unaligned page", [](GuestLayout &L) { L.Entries = {{kNoncePageGuid, 0x9F010}}; }, nullptr,
       "cold boot: no nonce page (the page at 0x9F010 is not page-aligned)"},
      {"a page at 1 MiB", [](GuestLayout &L) { L.Entries = {{kNoncePageGuid, 0x100000}}; }, nullptr,
       "cold boot: no nonce page (the page at 0x100000 is not below 1 MiB)"},
      {"a page above 4 GiB, in a 64-bit table",
       [](GuestLayout &L) {
         L.WordBits = 64;
         L.Entries = {{kNoncePageGuid, 0x10009F000}};
       },
       nullptr,
       "cold boot: no nonce page (the page at 0x10009F000 is not below 1 MiB)"},
      {"an unreadable page", [](GuestLayout &L) { L.Entries = {{kNoncePageGuid, 0x9E000}}; }, nullptr,
       "cold boot: no nonce page (the page at 0x9E000 cannot be read)"},
      {"a wrong record signature", [](GuestLayout &L) { L.Record.Signature = 0x504E4E55; }, nullptr,
       "cold boot: no nonce page (signature 0x504E4E55, length 32)"},
      {"a wrong record length", [](GuestLayout &L) { L.Record.Length = 33; }, nullptr,
       "cold boot: no nonce page (signature 0x504E4E54, length 33)"},
      // The OS side writes the page, so the firmware's memory map must reserve it, all of it, at the top level.
      {"a page in the kernel's RAM", nullptr,
       [](FakeGuest &G) { G.Files[os_side::kIomemPath] = "00000000-0009ffff : System RAM\n"; },
       "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map reserves "
       "(/proc/iomem): not written)"},
      {"a reserved range that ends inside the page", nullptr,
       [](FakeGuest &G) { G.Files[os_side::kIomemPath] = "0009e000-0009f7ff : Reserved\n"; },
       "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map reserves "
       "(/proc/iomem): not written)"},
      {"a reserved range that starts inside the page", nullptr,
       [](FakeGuest &G) { G.Files[os_side::kIomemPath] = "0009f800-0009ffff : Reserved\n"; },
       "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map reserves "
       "(/proc/iomem): not written)"},
      {"a nested line, not the firmware's map", nullptr,
       [](FakeGuest &G) {
         G.Files[os_side::kIomemPath] = "00000000-0009ffff : System RAM\n  0009f000-0009ffff : Reserved\n";
       },
       "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map reserves "
       "(/proc/iomem): not written)"},
      {"another name", nullptr,
       [](FakeGuest &G) { G.Files[os_side::kIomemPath] = "0009f000-0009ffff : Reserved by a driver\n"; },
       "cold boot: no nonce page (the page at 0x9F000 lies in no range the firmware's memory map reserves "
       "(/proc/iomem): not written)"},
      {"no memory map", nullptr, [](FakeGuest &G) { G.Files.erase(os_side::kIomemPath); },
       "cold boot: no nonce page (cannot read /proc/iomem: No such file or directory)"},
  };
  for (const auto &Case : Cases) {
    FakeGuest Guest;
    GuestLayout Layout;
    if (Case.ChangeLayout) {
      Case.ChangeLayout(Layout);
    }
    LayOut(Guest, Layout);
    if (Case.ChangeGuest) {
      Case.ChangeGuest(Guest);
    }
    EXPECT_EQ(ColdBootLineOf(Guest), Case.Line) << Case.What;
  }
}

TEST(NoncePageFinder, ASystemTableAboveFourGibibytesIsFoundThroughItsHighHalf) {
  FakeGuest Guest;
  GuestLayout Layout;
  Layout.WordBits = 64;
  Layout.LoaderSignature = "EL64";
  // The sum is 0x11E9EC010, so the high half in boot_params is 1 and the low half is the usual
  // address.
  Layout.SystemTable = (1ull << 32) + kSystemTableAddress;
  LayOut(Guest, Layout);
  // Map takes its bytes by value, so this is a separate copy and the edit below does not reach the
  // real table.
  Guest.Map(kSystemTableAddress, Guest.Region((1ull << 32) + kSystemTableAddress));  // the same table where the low half alone points
  // Offset 0x68 is the entry count of a 64-bit table. With none, a walk that drops the high half
  // finds a well-formed table but no driver, and the test fails instead of passing by luck.
  PutLe(Guest.Region(kSystemTableAddress), 0x68, 0, 8);         // with no entries
  os_side::NoncePageLocation Location;
  ColdBootLineOf(Guest, &Location);
  EXPECT_TRUE(Location.Found) << Location.Reason.Text;
}

TEST(NoncePageFinder, TheLastPageBelowOneMebibyteIsTaken) {
  FakeGuest Guest;
  GuestLayout Layout;
  Layout.WordBits = 64;
  Layout.Entries = {{kNoncePageGuid, 0xFF000}};
  LayOut(Guest, Layout);
  Guest.Map(0xFF000, Guest.Region(kPageAddress));
  Guest.Files[os_side::kIomemPath] = "000f0000-000fefff : System ROM\n000ff000-000fffff : Reserved\n";
  os_side::NoncePageLocation Location;
  ColdBootLineOf(Guest, &Location);
  EXPECT_TRUE(Location.Found) << Location.Reason.Text;
  EXPECT_EQ(Location.Address, 0xFF000u);
}

}  // namespace
}  // namespace tarnvale::test

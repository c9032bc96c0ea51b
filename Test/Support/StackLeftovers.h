// SPDX-License-Identifier: BSD-2-Clause-Patent
// Leaves a non-zero pattern in the stack below the caller, as a firmware stack holds what earlier
// calls left there, so a work area that the next call does not clear shows it every time.
#ifndef TEST_SUPPORT_STACKLEFTOVERS_H_
#define TEST_SUPPORT_STACKLEFTOVERS_H_

#include <cstddef>
#include <cstdint>

namespace tarnvale::test {

constexpr std::uint8_t kStackLeftover = 0xA5;
// Far deeper than any call chain under test, sanitizer frames included.
constexpr std::size_t kStackLeftoverDepth = 16384;

// Paints kStackLeftoverDepth bytes below the caller's frame. Call it right before the call under
// test, with no other call in between, so that the callee's frames lie in the painted bytes.
void LeaveStackLeftovers();

}  // namespace tarnvale::test

#endif  // TEST_SUPPORT_STACKLEFTOVERS_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's one GUID: the name of its firmware file and the caller id of its status codes, which
// integrators expect to be the same. The packaging reads this macro as the file name.
#ifndef INCLUDE_GUID_TARNVALE_PEIM_FILE_H_
#define INCLUDE_GUID_TARNVALE_PEIM_FILE_H_

#define TARNVALE_PEIM_FILE_GUID \
  { 0x3C1F7E5A, 0x2B9D, 0x4E61, { 0x9A, 0x47, 0xD2, 0x0E, 0x6B, 0x15, 0x83, 0xC4 } }

#endif  // INCLUDE_GUID_TARNVALE_PEIM_FILE_H_

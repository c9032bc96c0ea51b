// SPDX-License-Identifier: BSD-2-Clause-Patent
// The listener's firmware file name. Nothing in the listener reads it; the packaging takes it from
// this macro, so the file is named in one place.
#ifndef PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEIFILE_H_
#define PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEIFILE_H_

#define STATUS_CODE_LISTENER_PEI_FILE_GUID \
  { 0x2431A87F, 0x4E58, 0x4E57, { 0x98, 0x41, 0x10, 0x1D, 0xC4, 0xC3, 0x3F, 0xB7 } }

#endif  // PLATFORM_OVMF_STATUSCODELISTENERPEI_STATUSCODELISTENERPEIFILE_H_

// SPDX-License-Identifier: BSD-2-Clause-Patent
// The loaders of a PEI Foundation that executes PEIMs in place: each checks that a PE32 or TE
// image stored at an address was linked to run there, stored as it runs, and finds its entry point.
#ifndef PLATFORM_PEIDISPATCHER_PEIMIMAGE_H_
#define PLATFORM_PEIDISPATCHER_PEIMIMAGE_H_

#include "DispatchFinding.h"

typedef enum {
  PEIM_IMAGE_PE32,
  PEIM_IMAGE_TE,
} PEIM_IMAGE_FORMAT;

typedef struct {
  PEIM_IMAGE_FORMAT Format;
  UINT32 Base;        // address of the first stored byte: the PE32 or the TE header
  UINT32 Size;        // bytes stored
  UINT32 EntryPoint;  // address
} PEIM_IMAGE;

// Bytes[0..Length) is the image section's data, lying at Address. On a refusal only the fault's
// values of *Finding are set; the caller names the subject.
BOOLEAN CheckPe32Image(const UINT8 *Bytes, UINT32 Address, UINT32 Length, PEIM_IMAGE *Image,
                       DISPATCH_FINDING *Finding);
BOOLEAN CheckTeImage(const UINT8 *Bytes, UINT32 Address, UINT32 Length, PEIM_IMAGE *Image,
                     DISPATCH_FINDING *Finding);

#endif  // PLATFORM_PEIDISPATCHER_PEIMIMAGE_H_

// Finds the PEIM's entry point from the PE32 header in ROM, refusing an image that does not fit.
#ifndef PLATFORM_Q35_PEIMIMAGE_H_
#define PLATFORM_Q35_PEIMIMAGE_H_

#include "PiPeiServices.h"

typedef struct {
  EFI_PEIM_ENTRY_POINT2 EntryPoint;
  UINT32 Base;
  UINT32 Size;  // SizeOfImage
} PEIM_IMAGE;

// Reads the image lying at Address. On a mismatch prints why and returns FALSE.
BOOLEAN LocatePeim(UINT32 Address, PEIM_IMAGE *Image);

#endif  // PLATFORM_Q35_PEIMIMAGE_H_

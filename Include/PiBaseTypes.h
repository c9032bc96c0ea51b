// SPDX-License-Identifier: BSD-2-Clause-Patent
// Base PI types for IA-32 firmware; the same names build for a wider host.
#ifndef INCLUDE_PI_BASE_TYPES_H_
#define INCLUDE_PI_BASE_TYPES_H_

#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uintptr_t UINTN;
typedef intptr_t INTN;
typedef char CHAR8;
typedef uint16_t CHAR16;
typedef UINT8 BOOLEAN;
typedef void VOID;

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// EFIAPI is cdecl on IA-32; named explicitly so a non-default compiler setting cannot change it.
#if defined(__i386__)
#define EFIAPI __attribute__((cdecl))
#else
#define EFIAPI
#endif

typedef UINTN EFI_STATUS;

#define EFI_MAX_BIT (((UINTN)1) << (sizeof(UINTN) * 8 - 1))
#define EFI_ERROR_CODE_BIT EFI_MAX_BIT
#define EFI_ENCODE_ERROR(Code) ((EFI_STATUS)(EFI_MAX_BIT | (Code)))
#define EFI_ENCODE_WARNING_OR_OEM_ERROR(Code) ((EFI_STATUS)(EFI_MAX_BIT | (EFI_MAX_BIT >> 2) | (Code)))
#define EFI_ERROR(Status) (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_INVALID_PARAMETER EFI_ENCODE_ERROR(2)
#define EFI_UNSUPPORTED EFI_ENCODE_ERROR(3)
#define EFI_NOT_READY EFI_ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR EFI_ENCODE_ERROR(7)
#define EFI_OUT_OF_RESOURCES EFI_ENCODE_ERROR(9)
#define EFI_NOT_FOUND EFI_ENCODE_ERROR(14)
// The PI "not available yet" status lives in the OEM error range.
#define EFI_NOT_AVAILABLE_YET EFI_ENCODE_WARNING_OR_OEM_ERROR(2)

// PI GUID layout: a 32-bit field, two 16-bit fields, then 8 bytes, all little-endian.
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");
static_assert(__builtin_offsetof(EFI_GUID, Data4) == 8, "EFI_GUID byte tail at 8");
static_assert(sizeof(BOOLEAN) == 1, "BOOLEAN is UINT8");
static_assert(sizeof(UINTN) == sizeof(VOID *), "UINTN is pointer-wide");

#if defined(__i386__)
static_assert(sizeof(EFI_STATUS) == 4, "EFI_STATUS is 32-bit on IA-32");
static_assert(EFI_UNSUPPORTED == 0x80000003u, "PI status encoding");
static_assert(EFI_OUT_OF_RESOURCES == 0x80000009u, "PI status encoding");
static_assert(EFI_NOT_AVAILABLE_YET == 0xA0000002u, "PI status encoding");
#endif

#endif  // INCLUDE_PI_BASE_TYPES_H_

// Word and dword port access for the stand-in's own chipset work; bytes go through PlatformAccess.
#ifndef PLATFORM_Q35_PORTIO_H_
#define PLATFORM_Q35_PORTIO_H_

#include "PiBaseTypes.h"

inline VOID IoWrite16(UINT16 Port, UINT16 Value) { __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port)); }
inline UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
inline VOID IoWrite32(UINT16 Port, UINT32 Value) { __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port)); }
inline UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

#endif  // PLATFORM_Q35_PORTIO_H_

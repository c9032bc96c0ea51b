// SPDX-License-Identifier: BSD-2-Clause-Patent
// The seams as the guest has them: /dev/mem, /dev/port, the kernel's files, /dev/kmsg. Each device is opened
// once, when the object is made; an access to one that could not be opened gives that open's errno. Needs root
// (CAP_SYS_RAWIO) in the guest; single-threaded.
#ifndef PLATFORM_LINUX_OSSIDE_LINUXSEAMS_H_
#define PLATFORM_LINUX_OSSIDE_LINUXSEAMS_H_

#include "IoPorts.h"
#include "LineSink.h"
#include "PhysicalMemory.h"
#include "SystemFiles.h"

namespace tarnvale::os_side {

// An open device: its descriptor, or the errno of the failed open.
class Device {
 public:
  Device(const char *Path, int Flags);
  ~Device();
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;
  int Descriptor() const { return Fd; }
  int OpenError() const { return Error; }

 private:
  int Fd;
  int Error;
};

class DevMemory final : public PhysicalMemory {
 public:
  DevMemory();
  int Read(uint64_t Address, void *Buffer, size_t Length) override;
  int Write(uint64_t Address, const void *Buffer, size_t Length) override;

 private:
  Device Mem;
};

class DevPorts final : public IoPorts {
 public:
  DevPorts();
  int Write8(uint16_t Port, uint8_t Value) override;
  int Read16(uint16_t Port, uint16_t *Value) override;

 private:
  Device PortFile;
};

class KernelFiles final : public SystemFiles {
 public:
  int Read(const char *Path, char *Buffer, size_t Capacity, size_t *Length) override;
  int Write(const char *Path, const char *Text) override;
  int ReadAt(const char *Path, uint64_t Offset, void *Bytes, size_t Length) override;
  int WriteAt(const char *Path, uint64_t Offset, const void *Bytes, size_t Length) override;
};

// To /dev/kmsg; to standard output (the console) when it cannot be opened.
class KernelLog final : public LineSink {
 public:
  KernelLog();
  void Line(const char *Text) override;

 private:
  Device Kmsg;
};

}  // namespace tarnvale::os_side

#endif  // PLATFORM_LINUX_OSSIDE_LINUXSEAMS_H_

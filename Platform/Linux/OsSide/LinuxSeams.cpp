// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "LinuxSeams.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "KernelLogLine.h"
#include "TextLine.h"

namespace tarnvale::os_side {
namespace {

// All Length bytes at Offset, or an errno value; a short transfer is EIO.
template <typename Transfer>
int WholeTransfer(int Fd, uint64_t Offset, size_t Length, Transfer Step) {
  // Subtracting Length from the limit, instead of adding it to Offset, keeps the sum from wrapping
  // before it is tested.
  if (Offset > static_cast<uint64_t>(INT64_MAX) - Length) {
    return EINVAL;
  }
  size_t Done = 0;
  while (Done < Length) {
    // Step is told how much has already moved and works out its buffer position and remaining
    // length from that, so a partial transfer resumes where it stopped.
    const ssize_t Moved = Step(Fd, Done, static_cast<off_t>(Offset + Done));
    if (Moved < 0 && errno == EINTR) {
      continue;
    }
    // A transfer of 0 bytes sets no errno and would repeat forever, so it ends here as EIO.
    if (Moved <= 0) {
      return Moved < 0 ? errno : EIO;
    }
    Done += static_cast<size_t>(Moved);
  }
  return 0;
}

}  // namespace

// Fd is declared before Error in the class, so it is initialised first and errno is read right
// after the open. Swapping the two members would make Error depend on an Fd not yet set.
Device::Device(const char *Path, int Flags) : Fd(open(Path, Flags | O_CLOEXEC)), Error(Fd < 0 ? errno : 0) {}

Device::~Device() {
  if (Fd >= 0) {
    close(Fd);
  }
}

DevMemory::DevMemory() : Mem("/dev/mem", O_RDWR | O_SYNC) {}

int DevMemory::Read(uint64_t Address, void *Buffer, size_t Length) {
  if (Mem.OpenError() != 0) {
    return Mem.OpenError();
  }
  return WholeTransfer(Mem.Descriptor(), Address, Length, [&](int Fd, size_t Done, off_t At) {
    return pread(Fd, static_cast<uint8_t *>(Buffer) + Done, Length - Done, At);
  });
}

int DevMemory::Write(uint64_t Address, const void *Buffer, size_t Length) {
  if (Mem.OpenError() != 0) {
    return Mem.OpenError();
  }
  return WholeTransfer(Mem.Descriptor(), Address, Length, [&](int Fd, size_t Done, off_t At) {
    return pwrite(Fd, static_cast<const uint8_t *>(Buffer) + Done, Length - Done, At);
  });
}

DevPorts::DevPorts() : PortFile("/dev/port", O_RDWR) {}

// The port number is the file offset in /dev/port, so one byte at offset Port is one byte to that
// port.
int DevPorts::Write8(uint16_t Port, uint8_t Value) {
  if (PortFile.OpenError() != 0) {
    return PortFile.OpenError();
  }
  return WholeTransfer(PortFile.Descriptor(), Port, 1,
                       [&](int Fd, size_t, off_t At) { return pwrite(Fd, &Value, 1, At); });
}

// /dev/port moves one byte per port: the low byte from Port, the high byte from Port + 1.
int DevPorts::Read16(uint16_t Port, uint16_t *Value) {
  if (PortFile.OpenError() != 0) {
    return PortFile.OpenError();
  }
  // Bytes 0x01 then 0x80 give 0x8001. After a failed transfer *Value is still assigned, with 0 for
  // bytes that did not arrive, so the return value has to be checked before it is used.
  uint8_t Bytes[2] = {};
  const int Error = WholeTransfer(PortFile.Descriptor(), Port, sizeof(Bytes), [&](int Fd, size_t Done, off_t At) {
    return pread(Fd, Bytes + Done, sizeof(Bytes) - Done, At);
  });
  *Value = static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8);
  return Error;
}

// Fills at most Capacity - 1 bytes and terminates them. Capacity must be at least 1, as Buffer[0]
// is written before anything else. A longer file is cut without an error.
int KernelFiles::Read(const char *Path, char *Buffer, size_t Capacity, size_t *Length) {
  *Length = 0;
  Buffer[0] = '\0';
  const int Fd = open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    return errno;
  }
  int Error = 0;
  // One read may return only part of a file, so this goes on until end of file or until just the
  // terminator's byte is left.
  while (*Length + 1 < Capacity) {
    const ssize_t Got = read(Fd, Buffer + *Length, Capacity - 1 - *Length);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      Error = Got < 0 ? errno : 0;
      break;
    }
    *Length += static_cast<size_t>(Got);
  }
  // After a read error the bytes that did arrive stay in Buffer, terminated and counted in
  // *Length.
  Buffer[*Length] = '\0';
  close(Fd);
  return Error;
}

// The text goes out in a single write, since sysfs takes each write as a whole value. A short
// count therefore becomes EIO and the rest is not sent separately.
int KernelFiles::Write(const char *Path, const char *Text) {
  const int Fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (Fd < 0) {
    return errno;
  }
  const size_t Length = strlen(Text);
  ssize_t Written = 0;
  do {
    Written = write(Fd, Text, Length);
  } while (Written < 0 && errno == EINTR);
  int Error = Written < 0 ? errno : static_cast<size_t>(Written) != Length ? EIO : 0;
  // A failed close is reported only when the write itself went well, so the first error is the one
  // returned.
  if (close(Fd) != 0 && Error == 0) {
    Error = errno;
  }
  return Error;
}

namespace {

// One pread or pwrite of all Length bytes at Offset: a PCI config file takes an aligned access as one config cycle.
template <typename Access>
int AccessAt(const char *Path, int Flags, uint64_t Offset, size_t Length, Access Transfer) {
  const int Fd = open(Path, Flags | O_CLOEXEC);
  if (Fd < 0) {
    return errno;
  }
  ssize_t Done = 0;
  do {
    Done = Transfer(Fd, static_cast<off_t>(Offset));
  } while (Done < 0 && errno == EINTR);
  int Error = Done < 0 ? errno : static_cast<size_t>(Done) != Length ? EIO : 0;
  if (close(Fd) != 0 && Error == 0) {
    Error = errno;
  }
  return Error;
}

}  // namespace

int KernelFiles::ReadAt(const char *Path, uint64_t Offset, void *Bytes, size_t Length) {
  return AccessAt(Path, O_RDONLY, Offset, Length, [&](int Fd, off_t At) { return pread(Fd, Bytes, Length, At); });
}

int KernelFiles::WriteAt(const char *Path, uint64_t Offset, const void *Bytes, size_t Length) {
  return AccessAt(Path, O_WRONLY, Offset, Length, [&](int Fd, off_t At) { return pwrite(Fd, Bytes, Length, At); });
}

KernelLog::KernelLog() : Kmsg("/dev/kmsg", O_WRONLY) {}

void KernelLog::Line(const char *Text) {
  char Framed[TextLine::kCapacity + sizeof(kKernelLogPriority) + sizeof(kLineTag) + 1];
  const size_t Length = FrameKernelLogLine(Text, Framed, sizeof(Framed));
  // /dev/kmsg makes one record of each write, so the framed line must go out in one call.
  if (Kmsg.OpenError() == 0 && write(Kmsg.Descriptor(), Framed, Length) == static_cast<ssize_t>(Length)) {
    return;
  }
  // The console still shows it, if not in the kernel's order.
  const size_t Priority = sizeof(kKernelLogPriority) - 1;
  // Starts past the "<14>", which only the kernel log interprets.
  if (write(STDOUT_FILENO, Framed + Priority, Length - Priority) < 0) {
    return;
  }
}

}  // namespace tarnvale::os_side

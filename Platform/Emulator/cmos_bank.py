# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The RTC's upper CMOS bank (index port 0x72, data port 0x73), which QEMU's q35 does not decode, as every
emulated platform here stands it in: two isa-debugcon devices. The index port logs each byte written to it
and reads back a saved index, the "previous index" the module must write back; the data port reads back the
debug mode (every offset reads that one byte) and logs anything written to it, which should be nothing.

qemu_arguments(index_log, data_log, debug_mode) -> the QEMU options for both devices.
LEVEL_TEST: what one debug-level test writes to the index port (the debug-mode offset, then the saved index)."""
from qemu_machine import path_value

INDEX_PORT, DATA_PORT = 0x72, 0x73
INDEX_READBACK = 0x5A
DEBUG_MODE_OFFSET = 0xC0
LEVEL_TEST = bytes([DEBUG_MODE_OFFSET, INDEX_READBACK])


def qemu_arguments(index_log, data_log, debug_mode):
    return [
        "-chardev", f"file,id=cmosindex,path={path_value(index_log)}",
        "-device", f"isa-debugcon,iobase=0x{INDEX_PORT:x},chardev=cmosindex,readback=0x{INDEX_READBACK:02x}",
        "-chardev", f"file,id=cmosdata,path={path_value(data_log)}",
        "-device", f"isa-debugcon,iobase=0x{DATA_PORT:x},chardev=cmosdata,readback={debug_mode}",
    ]

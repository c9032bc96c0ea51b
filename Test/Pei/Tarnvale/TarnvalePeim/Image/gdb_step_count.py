# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs inside gdb (gdb -batch -nx -x gdb_step_count.py), attached to QEMU's gdbstub with the
machine stopped at reset. Parameters come as JSON in TARNVALE_STEP_COUNT: the gdbstub socket, the
image's address range, and the entry addresses of the paths to count. The result goes as JSON to
the file named in "out".

A path is counted from its entry to its return: every instruction executed at an address inside the
image counts once (an in/out instruction is one). A call that leaves the image, into a PEI service,
counts as the call instruction alone; the service runs to its return unstepped."""
import json
import os

import gdb  # pylint: disable=import-error


def register(name):
    return int(gdb.selected_frame().read_register(name)) & 0xFFFFFFFF


def word_at(address):
    return int.from_bytes(bytes(gdb.selected_inferior().read_memory(address, 4)), "little")


def run_to(address):
    """Continues to a one-shot breakpoint at address; False when the machine ended first."""
    breakpoint = gdb.Breakpoint(f"*0x{address:x}", type=gdb.BP_BREAKPOINT, internal=True, temporary=True)
    try:
        gdb.execute("continue", to_string=True)
    except gdb.error:
        return False
    finally:
        if breakpoint.is_valid():
            breakpoint.delete()
    return gdb.selected_inferior().pid != 0 and register("eip") == address


def count_path(entry, first, last, limit):
    """Steps one call of the function at entry: {address: times run} and the number of service
    calls; (None, 0) when the machine ends before it reaches entry."""
    inside = lambda address: first <= address < last  # noqa: E731
    if not run_to(entry):
        return None, 0
    caller_sp = register("esp") + 4  # where the stack pointer is once the path has returned
    return_address = word_at(register("esp"))
    executed = {}
    services = 0
    steps = 0
    architecture = gdb.selected_frame().architecture()
    while True:
        pc = register("eip")
        if not inside(pc):
            raise RuntimeError(f"stepping left the image at 0x{pc:08X}")
        instruction = architecture.disassemble(pc)[0]
        sp_before = register("esp")
        executed[pc] = executed.get(pc, 0) + 1
        steps += 1
        if steps > limit:
            raise RuntimeError(f"more than {limit} instructions: the path does not return")
        gdb.execute("stepi", to_string=True)
        after = register("eip")
        if inside(after):
            continue
        if after == return_address and register("esp") == caller_sp:
            return executed, services
        if not instruction["asm"].lstrip().startswith("call"):
            raise RuntimeError(f"'{instruction['asm']}' at 0x{pc:08X} left the image for 0x{after:08X}")
        back = pc + instruction["length"]
        if word_at(register("esp")) != back:
            raise RuntimeError(f"the call at 0x{pc:08X} did not push its return address")
        services += 1
        if not run_to(back) or register("esp") != sp_before:
            raise RuntimeError(f"the service called at 0x{pc:08X} did not return to 0x{back:08X}")


def main():
    params = json.loads(os.environ["TARNVALE_STEP_COUNT"])
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("set architecture i386", to_string=True)
    gdb.execute(f"target remote {params['socket']}", to_string=True)
    result = {"paths": []}
    try:
        for name, entry in params["paths"]:
            executed, services = count_path(entry, params["first"], params["last"], params["limit"])
            if executed is None:
                break  # the machine ended first; later paths cannot run either
            result["paths"].append({"name": name, "entry": entry, "services": services,
                                    "executed": sorted(executed.items())})
    except RuntimeError as problem:
        result["error"] = str(problem)
    with open(params["out"], "w") as out:
        json.dump(result, out)


main()

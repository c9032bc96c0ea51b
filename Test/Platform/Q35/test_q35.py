# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Emulated-machine cases, judged only by evidence from outside the guest: QEMU's trace of the
APM port, the debug-console file, the CMOS index-port log and the exit status.
Usage: test_q35.py ROM CASE_ROM CASE IMAGE MAP (CASE_ROM: the ROM the case boots when not ROM; IMAGE and MAP:
the module's linked image and map, for its stack figures)"""
import os
import re
import struct
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "Platform", "Q35"))
sys.path.insert(0, os.path.join(ROOT, "Tools", "Packaging"))
sys.path.insert(0, os.path.join(ROOT, "Test", "Pei", "Tarnvale", "TarnvalePeim", "Image"))
import image_report  # noqa: E402
import make_rom  # noqa: E402
import run_q35  # noqa: E402
from pi_packaging import guid_from_header, guid_text, parse_volume  # noqa: E402

PEIM_FILE = guid_text(guid_from_header(os.path.join(ROOT, "Include", "Guid", "TarnvalePeimFile.h"),
                                       "TARNVALE_PEIM_FILE_GUID"))
STANDIN_BASE = make_rom.layout_constant("Q35_STANDIN_BASE")
ADDRESS = r"0x([0-9A-F]{8})"  # where something lies in the ROM, or an image base (a TE image's lies below it)


def refusals(base):
    """Per refusal case: what the console must say, and a check of the values it names, for a volume at base."""
    def in_volume(at):
        return base < at < STANDIN_BASE
    return {
        "mislinked_image_refused": (
            rf"\[pei\] refusing the PE32 image of file {PEIM_FILE} at {ADDRESS}: the image base is {ADDRESS}, "
            rf"expected {ADDRESS}\n",
            lambda at, found, expected: in_volume(at) and at == expected and found == at + 0x10000),
        "te_mislinked_image_refused": (
            rf"\[pei\] refusing the TE image of file {PEIM_FILE} at {ADDRESS}: the image base is {ADDRESS}, "
            rf"expected {ADDRESS} for this place and the stripped size 0x([0-9A-F]+)\n",
            lambda at, found, expected, stripped: in_volume(at) and expected == at + 0x28 - stripped
            and found == expected + 0x10000),
        "volume_checksum_refused": (
            rf"\[pei\] refusing the firmware volume at 0x{base:08X}: the header checksum is 0x([0-9A-F]+), "
            r"expected 0x([0-9A-F]+)\n", lambda found, expected: found == expected ^ 1),
        "file_checksum_refused": (
            rf"\[pei\] refusing the file {PEIM_FILE} at {ADDRESS}: the data checksum is 0x([0-9A-F]+), "
            r"expected 0x([0-9A-F]+)\n", lambda at, found, expected: in_volume(at) and found != expected),
        "dependency_unsatisfied": (
            rf"\[pei\] the file {PEIM_FILE} at {ADDRESS}: not dispatched, its dependency expression is false: "
            r"PUSH F894643D-C449-42D1-8EA8-85BDD8C65BDE \(not installed\), END\n", in_volume),
    }


# The flash maps the stand-in must refuse, made from a sound ROM: (what is changed, the word written at the map's
# signature and at its volume base, None to keep it, and what the refusal line must say).
LOWEST_BASE = make_rom.layout_constant("Q35_ROM_LOWEST_BASE")
BAD_FLASH_MAPS = [
    ("no signature", 0xFFFFFFFF, None, "the signature is 0xFFFFFFFF, expected 0x4D465154"),
    ("a volume below the ROM's reach", None, LOWEST_BASE - 0x10000,
     f"the volume base 0x{LOWEST_BASE - 0x10000:08X} lies outside the ROM's reach"),
    ("a volume over the stand-in", None, STANDIN_BASE, f"the volume base 0x{STANDIN_BASE:08X} lies outside"),
]

# Per case whose volume holds the module twice (copies_volume.py): how the copy not used is named, with {used}
# the address of the one dispatched, and whether the run then goes on through S3.
COPIES = {
    "deleted_copy": ("passing over", "deleted (state 0x1F)", True),
    "update_cut_short": ("passing over", "marked for update (state 0xF), and the copy at {used} is data-valid: "
                         "an update cut short", True),
    "second_copy_refused": ("refusing", "a second copy of the file at {used}: a name is used once in a volume", False),
}
DATA_VALID = 0x07  # the state of a finished file, erase polarity taken out
# The cases of a whole S3 cycle, each on its ROM: the project's volume in both forms, the module packaged for a
# second address, and the module put into an integrator's volume by Tools/add_peim_to_volume.py.
S3_CYCLES = ("s3_cycle", "s3_cycle_pe32", "s3_cycle_other_base", "s3_cycle_added_to_volume")

REGISTER = "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n"
GENERATE = "[TN] (PEI) Generating SW SMI for Nonce restoration\n"
RESTORED = "[smm] software SMI 0xFB: nonce restored from the saved copy\n"
# The verdict line names what was expected of the boot (StandInMain.cpp's ExpectedOutcome).
PASSED_S3 = "[pei] verdict: PASS, as expected on an S3 resume: "
PASSED_NOTIFY_ERROR = "[pei] verdict: PASS, as expected when NotifyPpi answers an error: "
PASSED_NOT_S3 = "[pei] verdict: PASS, as expected on a boot that is not an S3 resume: "
STACK = re.compile(r"stack written below each call's entry stack pointer: TarnvaleInit (\d+) bytes, "
                   r"End-of-PEI notify (\d+) bytes\n")
LEVEL_TEST = bytes([0xC0, run_q35.cmos_bank.INDEX_READBACK])  # one debug-level test: 0xC0, then the saved index

# Per debug mode: (messages on a cold boot, messages on the resume path, level tests cold, resume).
# Each guarded message costs two tests (the guard and DebugMessage's own), a hidden one only the guard.
MODES = {
    0: ([], [], 1, 2),
    1: ([], [GENERATE], 1, 3),
    2: ([REGISTER], [REGISTER, GENERATE], 2, 4),
    3: ([REGISTER], [REGISTER, GENERATE], 2, 4),
    10: ([REGISTER], [REGISTER, GENERATE], 2, 4),
}


class Case:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)


def module_messages(console):
    return [line + "\n" for line in console.splitlines() if line + "\n" in (REGISTER, GENERATE)]


def split_at_wake(console):
    cold, _, resume = console.partition("[pei] Q35 stand-in: wake from S3")
    return cold, resume


def check_s3_cycle(case, e, mode, notify_error=None):
    cold_messages, resume_messages, cold_tests, resume_tests = MODES[mode]
    case.expect(e.suspended and e.woken, "the machine was not suspended and woken")
    cold, resume = split_at_wake(e.console)
    case.expect(resume != "", "no resume path on the console")
    case.expect(module_messages(cold) == cold_messages, f"cold-boot messages {module_messages(cold)}")
    case.expect("registered" not in cold, "the cold boot registered a notification")
    case.expect(e.apm_writes_before_suspend == 0, f"{e.apm_writes_before_suspend} APM writes before S3")
    if notify_error is None:
        case.expect(module_messages(resume) == resume_messages, f"resume messages {module_messages(resume)}")
        case.expect(resume.count("registered\n") == 1, "not exactly one registration on resume")
        case.expect(e.apm_writes == [(0xB2, 0xFB)], f"APM writes in QEMU's trace: {e.apm_writes}")
        case.expect(resume.count(RESTORED) == 1, "the SMM handler did not restore the nonce exactly once")
        made = re.search(r"nonce made, saved copy kept for SMM: ([0-9a-f]{32})", cold)
        now = re.search(r"live nonce now: ([0-9a-f]{32})", resume)
        case.expect(made and now and made.group(1) == now.group(1), "the live nonce is not the saved one")
        expected_tests = cold_tests + resume_tests
        case.expect(PASSED_S3 in resume, "the verdict does not say the S3 resume went as expected")
    else:
        case.expect(f"TarnvaleInit returned 0x{notify_error:08X}" in resume, "the entry point's result is not the error")
        case.expect(f"summary: boot mode 0x11, TarnvaleInit returned 0x{notify_error:08X}, registrations 0" in resume,
                    "the summary does not show the error")
        case.expect(e.apm_writes == [], f"APM writes in QEMU's trace: {e.apm_writes}")
        expected_tests = cold_tests + 2  # resume: the entry point's message only
        case.expect(PASSED_NOTIFY_ERROR + "TarnvaleInit returns that error, nothing is registered, no software SMI, "
                    "so the nonce is not restored\n" in resume,
                    "the verdict does not say that the nonce stays unrestored as expected")
    case.expect(e.index_writes == LEVEL_TEST * expected_tests,
                f"index port got {e.index_writes.hex(' ')}, expected {expected_tests} level tests")
    case.expect(e.data_writes == b"", "the CMOS data port was written")
    case.expect(e.exit_status == 33, f"machine ended with {e.verdict}")


def check_refused(case, e, name, volume_base):
    pattern, values_fit = refusals(volume_base)[name]
    found = re.search(pattern, e.console)
    case.expect(found and values_fit(*(int(v, 16) for v in found.groups())), f"no refusal matching {pattern!r}")
    case.expect("[pei] verdict: REFUSED\n" in e.console and "calling TarnvaleInit" not in e.console,
                "the stand-in did not refuse before the entry point")
    case.expect(module_messages(e.console) == [], "the refused module ran")
    case.expect(e.index_writes == b"" and e.apm_writes == [], "the refused module touched ports")
    case.expect(e.exit_status == 37, f"machine ended with {e.verdict}")


def rom_volume(rom, parse=True):
    """The ROM's firmware volume, read with the packaging library (None without parse), and the address it lies
    at, as the ROM's flash map names it."""
    with open(rom, "rb") as f:
        data = f.read()
    base = make_rom.volume_base_of(data)
    return parse_volume(data[base - ((1 << 32) - len(data)):]) if parse else None, base


def module_copies(rom):
    """The addresses of the module's data-valid copy that runs and of its other copy, read from the ROM."""
    volume, base = rom_volume(rom)
    copies = [f for f in volume.files if guid_text(f.name) == PEIM_FILE]
    used = next(f for f in copies if f.state == DATA_VALID)
    other = next(f for f in copies if f is not used)
    return base + used.offset, base + other.offset


def check_copies(case, e, name, rom):
    verb, wording, passes = COPIES[name]
    used, other = module_copies(rom)
    note = f"[pei] {verb} the file {PEIM_FILE} at 0x{other:X}: " + wording.format(used=f"0x{used:X}") + "\n"
    dispatched = f"[pei] dispatching file {PEIM_FILE} at 0x{used:X}: "
    boots = split_at_wake(e.console) if passes else (e.console,)
    for boot in boots:
        case.expect(boot.count(note) == 1, f"not once on a boot: {note!r}")
        case.expect(boot.count("[pei] dispatching ") == 1 and boot.count(dispatched) == 1,
                    f"not one dispatch, of the copy at 0x{used:X}, on a boot")
        case.expect(boot.count("[pei] refusing ") == (0 if passes else 1), "refusals other than the one expected")
    if passes:
        check_s3_cycle(case, e, 2)
        return
    # The first copy ran once; the refusal then ends the run after the walk, before End-of-PEI.
    case.expect(e.console.count("[pei] calling TarnvaleInit") == 1, "the entry point did not run exactly once")
    case.expect(module_messages(e.console) == [REGISTER], f"messages {module_messages(e.console)}")
    case.expect("[pei] verdict: REFUSED\n" in e.console and "installing End-of-PEI" not in e.console,
                "the stand-in did not refuse before End-of-PEI")
    case.expect(e.apm_writes == [], f"APM writes in QEMU's trace: {e.apm_writes}")
    case.expect(e.index_writes == LEVEL_TEST * MODES[2][2], f"index port got {e.index_writes.hex(' ')}")
    case.expect(e.exit_status == 37, f"machine ended with {e.verdict}")


def check_dispatched_in_place(case, e, name, rom):
    """Both boots dispatch the module's file from where it lies in the ROM's volume, its image linked there."""
    volume, base = rom_volume(rom)
    (peim,) = [f for f in volume.files if guid_text(f.name) == PEIM_FILE]
    form = "PE32" if name == "s3_cycle_pe32" else "(?:PE32|TE)"
    found = re.findall(rf"\[pei\] dispatching file {PEIM_FILE} at 0x{base + peim.offset:08X}: {form} image at "
                       rf"{ADDRESS}, linked there, entry point {ADDRESS}\n", e.console)
    case.expect(len(found) == 2 and found[0] == found[1],
                f"not dispatched on both boots from 0x{base + peim.offset:08X}, where the volume holds it: {found}")
    case.expect(f"[pei] walking the firmware volume at 0x{base:08X}\n" in e.console,
                f"the stand-in did not walk the volume at 0x{base:08X}, where the flash map puts it")


def check_stack(case, e, bounds):
    """The painted depths of the resume boot (the last summary) against image-report's static bounds, counted
    from the same stack pointer: never deeper; and on this path (debug mode 2, S3) the same, as both roots reach
    their deepest chain, which ends in the return address of the ReportStatusCode call."""
    figures = STACK.findall(e.console)
    case.expect(len(figures) == 2, f"{len(figures)} stack figures on the console, expected one per boot")
    if figures:
        measured = dict(zip(image_report.StackFigures.ROOTS, map(int, figures[-1])))
        case.expect(measured == bounds, f"painted stack {measured}, image-report's bound {bounds}")


def check_flash_maps(case, rom):
    """Each broken flash map is refused before any volume is walked."""
    at = make_rom.layout_constant("Q35_FLASH_MAP_ADDRESS")
    with open(rom, "rb") as f:
        sound = f.read()
    offset = at - ((1 << 32) - len(sound))
    with tempfile.TemporaryDirectory(prefix="tarnvale-flash-map-") as folder:
        for what, signature, base, wording in BAD_FLASH_MAPS:
            broken = bytearray(sound)
            for word, place in ((signature, offset), (base, offset + 4)):
                if word is not None:
                    struct.pack_into("<I", broken, place, word)
            path = os.path.join(folder, "broken.rom")
            with open(path, "wb") as f:
                f.write(broken)
            e = run_q35.run(path, debug_mode=2)
            case.expect(f"[pei] refusing the flash map at 0x{at:08X}: {wording}" in e.console,
                        f"{what}: no refusal saying {wording!r}")
            case.expect("[pei] walking" not in e.console and "calling TarnvaleInit" not in e.console,
                        f"{what}: a volume was walked")
            case.expect("[pei] verdict: REFUSED\n" in e.console and e.exit_status == 37,
                        f"{what}: machine ended with {e.verdict}")


def stack_bounds(image, map_path):
    """image-report's deepest chain per root, in bytes."""
    chains = image_report.StackFigures(image_report.Image(image, map_path, 0)).chains()
    return {root: total for root, (total, _) in chains.items()}


def run_case(name, rom, case_rom, image, map_path):
    case = Case(name)
    if name in S3_CYCLES:
        e = run_q35.run(case_rom, debug_mode=2)
        check_s3_cycle(case, e, 2)
        check_stack(case, e, stack_bounds(image, map_path))
        check_dispatched_in_place(case, e, name, case_rom)
    elif name == "flash_map_refused":
        check_flash_maps(case, rom)
    elif name.startswith("debug_mode_"):
        mode = int(name.rsplit("_", 1)[1])
        check_s3_cycle(case, run_q35.run(rom, debug_mode=mode), mode)
    elif name.startswith("boot_mode_"):
        boot_mode = int(name.rsplit("_", 1)[1], 16)
        e = run_q35.run(rom, debug_mode=2, boot_mode=boot_mode)
        case.expect(not e.suspended, "the machine suspended")
        case.expect(module_messages(e.console) == [REGISTER], f"messages {module_messages(e.console)}")
        case.expect("NotifyPpi" not in e.console, "NotifyPpi was called")
        case.expect(f"summary: boot mode 0x{boot_mode:02X}, TarnvaleInit returned 0x00000000, registrations 0"
                    in e.console, "the summary does not show a quiet boot")
        case.expect(PASSED_NOT_S3 in e.console, "the verdict does not say the quiet boot went as expected")
        case.expect(e.apm_writes == [], f"APM writes in QEMU's trace: {e.apm_writes}")
        case.expect(e.index_writes == LEVEL_TEST * 2, f"index port got {e.index_writes.hex(' ')}")
        case.expect(e.exit_status == 33, f"machine ended with {e.verdict}")
    elif name == "notify_ppi_fails":
        error = 0x80000009
        check_s3_cycle(case, run_q35.run(rom, debug_mode=2, notify_status=error), 2, notify_error=error)
    elif name in refusals(0):
        check_refused(case, run_q35.run(case_rom, debug_mode=2), name, rom_volume(case_rom, parse=False)[1])
    elif name in COPIES:
        check_copies(case, run_q35.run(case_rom, debug_mode=2), name, case_rom)
    else:
        sys.exit(f"unknown case {name}")
    for failure in case.failures:
        print(f"FAIL {name}: {failure}")
    print(f"{name}: {'ok' if not case.failures else 'FAILED'}")
    return 1 if case.failures else 0


if __name__ == "__main__":
    sys.exit(run_case(sys.argv[3], sys.argv[1], sys.argv[2], sys.argv[4], sys.argv[5]))

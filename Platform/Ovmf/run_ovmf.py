#!/usr/bin/env python3
"""Runs a firmware image (Debian's OVMF for IA-32, or a copy with files added) on an emulated Q35 machine
through a cold boot and N real S3 cycles in one power-on, and collects only what can be seen from outside the
guest:
- the listener's text (isa-debugcon at the listener's port), the S3 trigger's lines and its waking code's line
  per wake (what the nonce page held), and the nonce-restore SMM driver's lines (its own port);
- the upper CMOS bank's index-port log (the 0x72 stand-in) and data-port writes (0x73);
- QEMU's trace of APM port writes, with the suspend marker before every suspend and the waking code's marker at
  every wake;
- the moment of every suspend, and the exit status (the waking code ends the machine after the last wake).

The S3 trigger boots from a FAT disk as \\EFI\\BOOT\\BOOTIA32.EFI and enters S3; the driver wakes the machine on
every SUSPEND event, under one deadline that grows with N. Every run gets a fresh copy of the variable store.

As a command: run_ovmf.py --firmware FD --trigger EFI [--wakes N] [--debug-mode N] [--cpu MODEL] [--keep DIR]
                          [--cold-boot-fb] [--timeout S]"""
import argparse
import os
import re
import shutil
import statistics
import sys
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Emulator"))
import apm_trace  # noqa: E402
import cmos_bank  # noqa: E402
import debian_packages  # noqa: E402
import qemu_machine  # noqa: E402
import run_support  # noqa: E402
from evidence_ports import EVIDENCE  # noqa: E402

OVMF_VARS = debian_packages.ovmf_vars()
# The module's two messages as the listener renders them.
REGISTER = "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n"
GENERATE = "[TN] (PEI) Generating SW SMI for Nonce restoration\n"
LISTENER_TAG = "[listener] "
REGISTERED = LISTENER_TAG + "registered with the status-code router"
MEMORY = "512M"  # the module's relocated copy lands near 0x1EF3F000 on a cold boot
COLD_BOOT_SECONDS, SECONDS_PER_WAKE = 60, 10  # the deadline: a cold boot and each wake, with room for load

_COLD_PAGE = re.compile(r"^\[s3-trigger\] cold boot: restore count (\d+), nonce fingerprint 0x([0-9A-F]+)$", re.M)
_AFTER_COLD_FB = re.compile(
    r"^\[s3-trigger\] after the cold boot's 0xFB: restore count (\d+), nonce fingerprint 0x([0-9A-F]+)$", re.M)
_SMM_REFUSED = re.compile(r"^\[nonce-smm\] 0xFB refused: (.*)$", re.M)
_WAKE_LINE = re.compile(r"^\[wake\] (\d+): (?:restore count (\d+), nonce fingerprint 0x([0-9A-F]+)|no nonce page)$",
                        re.M)
_SMM_READY = re.compile(r"^\[nonce-smm\] ready: nonce from (.*?), kept in SMRAM, fingerprint 0x([0-9A-F]+);", re.M)
_SMM_RESTORE = re.compile(r"^\[nonce-smm\] 0xFB: nonce restored, restore (\d+), fingerprint 0x([0-9A-F]+)$", re.M)


# The write right after a 0xFB comes from its SMI: the SMM driver puts 0x00 back with APM SMIs off.
CONSUMED = "the SMM driver consumes the 0xFB (APMC_EN off: no SMI)"


def deadline_for(wakes):
    return COLD_BOOT_SECONDS + SECONDS_PER_WAKE * wakes


class Evidence:
    def __init__(self):
        self.exit_status = None
        self.timed_out = False
        self.suspend_times = []  # seconds from the launch to each SUSPEND event
        self.wakeups = 0  # system_wakeup requests that reached the machine
        self.listener = ""
        self.trigger = ""
        self.smm = ""
        self.apm_writes = []  # (port, value) in order, from QEMU's trace
        self.apm_lines = []  # the same writes as QEMU's trace lines
        self.index_writes = b""
        self.data_writes = b""
        self.seconds = 0.0

    def boots(self):
        """The listener's text per boot: each boot begins where the listener registered."""
        parts = self.listener.split(REGISTERED)
        return [REGISTERED + part for part in parts[1:]]

    def messages(self, boot_text):
        """The rendered lines of one boot, without the listener's own lines."""
        return [line + "\n" for line in boot_text.splitlines() if line and not line.startswith(LISTENER_TAG)]

    def markers(self, marker):
        """Positions in the APM trace of the status-port writes of marker."""
        return [i for i, write in enumerate(self.apm_writes) if write == (EVIDENCE["APM_STATUS_PORT"], marker)]

    def smi_commands(self, value):
        return [i for i, write in enumerate(self.apm_writes) if write == (apm_trace.APM_CONTROL_PORT, value)]

    def wake_windows(self):
        """(suspend marker, wake marker) trace positions per wake, when the markers alternate as they must
        (suspend, wake, suspend, wake ...); None otherwise."""
        suspends, wakes = self.markers(EVIDENCE["SUSPEND_MARKER"]), self.markers(EVIDENCE["WAKE_MARKER"])
        windows = list(zip(suspends, wakes))
        alternating = sorted(suspends + wakes) == [i for window in windows for i in window]
        return windows if len(suspends) == len(wakes) and alternating else None

    def _trigger_page(self, line):
        """(restore count, fingerprint) from the trigger's one line of this kind, or None (absent or repeated)."""
        found = line.findall(self.trigger)
        return (int(found[0][0]), int(found[0][1], 16)) if len(found) == 1 else None

    def cold_page(self):
        """(restore count, fingerprint) of the nonce page as the trigger found it at the cold boot, or None."""
        return self._trigger_page(_COLD_PAGE)

    def page_after_cold_boot_fb(self):
        """(restore count, fingerprint) of the page after the trigger's 0xFB on the cold boot, or None."""
        return self._trigger_page(_AFTER_COLD_FB)

    def smm_refusals(self):
        """The reasons of the SMM driver's refused 0xFBs, in order."""
        return _SMM_REFUSED.findall(self.smm)

    def wake_pages(self):
        """{wake number: (restore count, fingerprint) or 'no page'} as the waking code first saw the page,
        and how many wake lines there were in all."""
        lines = _WAKE_LINE.findall(self.trigger)
        pages = {int(n): ((int(count), int(print_, 16)) if count else "no page") for n, count, print_ in lines}
        return pages, len(lines)

    def smm_ready(self):
        """(nonce source, fingerprint) of the SMM driver's one 'ready' line, or None."""
        found = _SMM_READY.findall(self.smm)
        return (found[0][0], int(found[0][1], 16)) if len(found) == 1 else None

    def smm_restores(self):
        """[(restore number, fingerprint)] in the order the SMM driver reported them."""
        return [(int(n), int(f, 16)) for n, f in _SMM_RESTORE.findall(self.smm)]

    def seconds_per_wake(self):
        """Seconds from each suspend to the next (the last: to the end of the run)."""
        ends = self.suspend_times[1:] + [self.seconds]
        return [end - start for start, end in zip(self.suspend_times, ends)]

    @property
    def os_resumed(self):
        return self.exit_status == (EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1

    @property
    def verdict(self):
        if self.timed_out:
            return "timed out"
        names = {(EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1: "the OS waking vector ran",
                 (EVIDENCE["EXIT_TRIGGER_FAILED"] << 1) | 1: "the S3 trigger failed"}
        return names.get(self.exit_status, f"exit status {self.exit_status}")


def qemu_command(firmware, variables, fat_dir, paths, debug_mode, wakes, cpu, cold_boot_fb):
    command = [
        shutil.which("qemu-system-i386") or "qemu-system-i386",
        "-machine", "q35,smm=on", "-accel", "tcg", "-m", MEMORY, "-nodefaults", "-display", "none",
        # The firmware needs SMM and a flash whose variable half only SMM may write.
        "-global", "driver=cfi.pflash01,property=secure,value=on",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={firmware}",
        "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
        "-global", "ICH9-LPC.disable_s3=0",
        "-drive", f"file=fat:{fat_dir},format=raw,if=none,id=boot,readonly=on",
        "-device", "virtio-blk-pci,drive=boot",
        "-fw_cfg", f"name={EVIDENCE['WAKES_FW_CFG_FILE']},string={wakes}",
        "-chardev", f"file,id=listener,path={paths['listener']}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['LISTENER_DEBUG_PORT']:x},chardev=listener",
        "-chardev", f"file,id=trigger,path={paths['trigger']}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['TRIGGER_DEBUG_PORT']:x},chardev=trigger",
        "-chardev", f"file,id=smm,path={paths['smm']}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['SMM_DEBUG_PORT']:x},chardev=smm",
        *cmos_bank.qemu_arguments(paths["index"], paths["data"], debug_mode),
        "-device", f"isa-debug-exit,iobase=0x{EVIDENCE['DEBUG_EXIT_PORT']:x},iosize=1",
        "-trace", "apm_io_write",
    ]
    if cpu:
        command += ["-cpu", cpu]
    if cold_boot_fb:
        command += ["-fw_cfg", f"name={EVIDENCE['COLD_BOOT_FB_FW_CFG_FILE']},string=1"]
    return command


def run(firmware, trigger, debug_mode=2, wakes=1, timeout=None, keep_dir=None, cpu=None, on_suspend=None,
        cold_boot_fb=False):
    """One cold boot and `wakes` S3 cycles of firmware; returns the Evidence. Never writes to firmware.
    on_suspend(number, seconds), when given, is called at every SUSPEND event; cold_boot_fb has the trigger write
    0xFB on the cold boot, as a careless OS might."""
    run_support.require_file(firmware, "firmware image")
    run_support.require_file(trigger, "S3 trigger")
    run_support.require_file(OVMF_VARS, "ovmf-ia32 variable store")
    with run_support.work_folder(keep_dir, "tarnvale-ovmf-") as work:
        return _run_in(work, firmware, trigger, debug_mode, wakes, timeout or deadline_for(wakes), on_suspend, cpu,
                       cold_boot_fb)


def _run_in(work, firmware, trigger, debug_mode, wakes, timeout, on_suspend, cpu, cold_boot_fb):
    paths = {name: os.path.join(work, file) for name, file in (
        ("listener", "listener.txt"), ("trigger", "trigger.txt"), ("smm", "smm.txt"), ("index", "index.log"),
        ("data", "data.log"), ("trace", "trace.txt"), ("vars", "OVMF32_VARS_4M.fd"))}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    shutil.copyfile(OVMF_VARS, paths["vars"])
    fat_dir = os.path.join(work, "disk")
    shutil.rmtree(fat_dir, ignore_errors=True)
    os.makedirs(os.path.join(fat_dir, "EFI", "BOOT"))
    shutil.copyfile(trigger, os.path.join(fat_dir, "EFI", "BOOT", "BOOTIA32.EFI"))

    evidence = Evidence()
    start = time.monotonic()
    command = qemu_command(firmware, paths["vars"], fat_dir, paths, debug_mode, wakes, cpu, cold_boot_fb)
    with open(paths["trace"], "w") as trace, qemu_machine.Machine(command, timeout, stderr=trace) as machine:
        machine.start()
        while machine.wait_for_suspend():
            evidence.suspend_times.append(time.monotonic() - start)
            if on_suspend is not None:
                on_suspend(len(evidence.suspend_times), evidence.suspend_times[-1])
            if not machine.wakeup():
                break
            evidence.wakeups += 1
        evidence.exit_status = machine.wait_for_end()
        evidence.timed_out = machine.timed_out
    evidence.seconds = time.monotonic() - start
    with open(paths["trace"], errors="replace") as trace:
        writes = apm_trace.parse_apm_writes(trace.read())
    evidence.apm_writes = [(port, value) for port, value, _ in writes]
    evidence.apm_lines = [line for _, _, line in writes]
    for name, attribute in (("listener", "listener"), ("trigger", "trigger"), ("smm", "smm"),
                            ("index", "index_writes"), ("data", "data_writes")):
        if os.path.exists(paths[name]):
            with open(paths[name], "rb") as f:
                data = f.read()
            setattr(evidence, attribute, data if attribute.endswith("writes") else data.decode(errors="replace"))
    return evidence


def fb_per_wake(e):
    """The 0xFB writes in each wake's window (after its suspend marker, before its wake marker), and the ones
    outside every window; None when the markers do not form windows."""
    windows = e.wake_windows()
    if windows is None:
        return None, e.smi_commands(0xFB)
    fb = e.smi_commands(0xFB)
    inside = [[i for i in fb if start < i < end] for start, end in windows]
    outside = [i for i in fb if not any(start < i < end for start, end in windows)]
    return inside, outside


@dataclass
class Wake:
    """What one wake showed, from outside: the 0xFB writes in its window, what the waking code found in the nonce
    page ((restore count, fingerprint), 'no page', or None without a line), the SMM driver's restore report for it,
    the listener's messages of that boot, and its seconds from suspend to the next suspend (or the end)."""
    number: int
    fb: int
    page: object
    smm_restore: object
    messages: list
    seconds: float


def wakes(e):
    """One Wake per suspend the run went through."""
    inside, _ = fb_per_wake(e)
    pages, _ = e.wake_pages()
    restores = e.smm_restores()
    boots = e.boots()
    seconds = e.seconds_per_wake()
    return [Wake(number, len(inside[number - 1]) if inside is not None and number <= len(inside) else 0,
                 pages.get(number), restores[number - 1] if number <= len(restores) else None,
                 e.messages(boots[number]) if number < len(boots) else [], seconds[number - 1])
            for number in range(1, len(e.suspend_times) + 1)]


def restore_faults(wake, fingerprint):
    """How one wake falls short of a restore: exactly one 0xFB in its window, and the page holding the nonce of
    the cold boot (fingerprint) again with a restore count equal to the wake's number, as the SMM driver reports."""
    faults = []
    if wake.fb != 1:
        faults.append(f"{wake.fb} writes of 0xFB between its suspend and its wake marker, expected one")
    if wake.page != (wake.number, fingerprint):
        shown = (f"restore count {wake.page[0]}, fingerprint 0x{wake.page[1]:08X}" if isinstance(wake.page, tuple)
                 else wake.page or "no line")
        faults.append(f"the waking code found {shown}; a restore is restore count {wake.number} and the cold boot's "
                      "fingerprint")
    if wake.smm_restore != (wake.number, fingerprint):
        faults.append(f"the SMM driver's report for it is {wake.smm_restore}, expected restore {wake.number}")
    return faults


def seconds_summary(values):
    if not values:
        return "none"
    return f"{min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}"


def summary(e):
    """One line of what the evidence shows, without judging it."""
    inside, outside = fb_per_wake(e)
    per_wake = "/".join(str(len(w)) for w in inside) if inside is not None else "markers out of order"
    boots = e.boots()
    messages = "/".join(str(len(e.messages(boot))) for boot in boots) or "none"
    pages, _ = e.wake_pages()
    restored = "/".join(str(page[0]) if isinstance(page, tuple) else "-" for _, page in sorted(pages.items()))
    return (f"summary: {len(e.suspend_times)} suspend(s), {e.wakeups} wake(s); listener on {len(boots)} boot(s), "
            f"module messages per boot {messages}; 0xFB per wake {per_wake or 'none'}, {len(outside)} outside a "
            f"wake; page restore count per wake {restored or 'none'}; SMM restores {len(e.smm_restores())}; "
            f"CMOS level tests {e.index_writes.count(cmos_bank.LEVEL_TEST)}; seconds per wake (min / median / max) "
            f"{seconds_summary(e.seconds_per_wake())}; {e.verdict} after {e.seconds:.1f} s")


def print_evidence(e, apm_lines=True):
    print("== the listener's text (isa-debugcon 0x%X), per boot" % EVIDENCE["LISTENER_DEBUG_PORT"])
    for number, boot in enumerate(e.boots()):
        print(f"-- boot {number + 1} ({'cold' if number == 0 else f'wake {number}'})")
        print(boot, end="" if boot.endswith("\n") else "\n")
    if not e.boots():
        print("none")
    print("== the S3 trigger and its waking code (isa-debugcon 0x%X)" % EVIDENCE["TRIGGER_DEBUG_PORT"])
    print(e.trigger, end="" if e.trigger.endswith("\n") or not e.trigger else "\n")
    print("== the nonce-restore SMM driver (isa-debugcon 0x%X)" % EVIDENCE["SMM_DEBUG_PORT"])
    print(e.smm or "none", end="" if e.smm.endswith("\n") else "\n")
    if apm_lines:
        print("== QEMU's trace of APM writes (addr 0x0 is port 0xB2, addr 0x1 port 0xB3): every software SMI")
        print("   command other than the firmware's own 0x00, and the markers on 0xB3")
        notes = {(EVIDENCE["APM_STATUS_PORT"], EVIDENCE["SUSPEND_MARKER"]): "suspend",
                 (EVIDENCE["APM_STATUS_PORT"], EVIDENCE["WAKE_MARKER"]): "the OS waking vector runs"}
        fb = (apm_trace.APM_CONTROL_PORT, 0xFB)
        for index, (write, line) in enumerate(zip(e.apm_writes, e.apm_lines)):
            consumed = write == (apm_trace.APM_CONTROL_PORT, 0x00) and index > 0 and e.apm_writes[index - 1] == fb
            note = notes.get(write) or (CONSUMED if consumed else None)
            if note or (write[0] == apm_trace.APM_CONTROL_PORT and write[1] != 0x00):
                print(f"#{index}: {line}" + (f"  <- {note}" if note else ""))
        firmware_smis = len(e.smi_commands(0x00))
        print(f"(and {firmware_smis} writes of 0x00 to 0xB2 in all: the firmware's own SMIs, and the SMM driver "
              "consuming each 0xFB)")
    print("== upper CMOS index port 0x72, bytes written:", e.index_writes.hex(" ") or "none")
    print(summary(e))


def arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--firmware", required=True, help="flash image (code half) to boot")
    parser.add_argument("--trigger", required=True, help="the S3 trigger application")
    parser.add_argument("--wakes", type=run_support.positive_number(EVIDENCE["WAKES_LIMIT"]), default=1,
                        help="S3 cycles in the one power-on (default 1)")
    parser.add_argument("--debug-mode", type=run_support.byte_number, default=2,
                        help="what the CMOS debug-mode byte reads (0-255, default 2)")
    parser.add_argument("--cpu", help="QEMU's CPU model (for example max, which has RDRAND)")
    parser.add_argument("--cold-boot-fb", action="store_true",
                        help="have the trigger write 0xFB on the cold boot, as a careless OS might")
    parser.add_argument("--timeout", type=float, help="seconds for the whole run (default: grows with --wakes)")
    parser.add_argument("--keep", metavar="DIR", help="keep the texts, logs, trace and variable store in DIR")
    return parser.parse_args(argv)


def main(argv):
    args = arguments(argv)
    e = run(args.firmware, args.trigger, args.debug_mode, args.wakes, args.timeout, args.keep, args.cpu,
            cold_boot_fb=args.cold_boot_fb)
    print_evidence(e)
    return 0 if e.os_resumed else 1


if __name__ == "__main__":
    sys.exit(run_support.command_main("run_ovmf", lambda: main(sys.argv[1:])))

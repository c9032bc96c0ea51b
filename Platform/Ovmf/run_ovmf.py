#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs a firmware image (Debian's OVMF for IA-32, or a copy with files added) on an emulated Q35 machine through
a cold boot and N real S3 wakes in one power-on, with an OS side on top, and shows what can be seen from outside
the guest.

The OS side is one of:
- stub: this project's S3 trigger (\\EFI\\BOOT\\BOOTIA32.EFI on a FAT disk), which enters S3 as an OS would, and
  its real-mode waking code, which reports the nonce page on every wake and enters S3 again;
- linux: Debian's own Linux kernel from -kernel, with a small initramfs whose guest program finds the nonce page
  through the UEFI configuration table, wipes it before every suspend, suspends through /sys/power/state, and
  after every resume checks the page, WAK_STS and a run-time 0xFB, then powers off.

What it reads: the listener's text (isa-debugcon 0xE9), the OS side's lines (the stub's port 0x402; Linux's serial
console, beside the kernel's own log), the SMM driver's lines (0x403), the upper CMOS bank's index log and data
port, QEMU's trace of APM port writes (the markers on 0xB3 cut it into one window per wake), each SUSPEND event
and the exit status. The machine is woken on every SUSPEND event (--wake-by host) or by the guest's own RTC alarm
(--wake-by rtc, Linux only), under one deadline that grows with the wakes. Every run gets a fresh copy of the
variable store; the firmware image is never written."""
import argparse
import os
import shutil
import sys
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Emulator"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Tools"))
import cmos_bank  # noqa: E402
import command_help  # noqa: E402
import debian_packages  # noqa: E402
import qemu_machine  # noqa: E402
import run_support  # noqa: E402
import tarnvale_version  # noqa: E402
import wake_judge  # noqa: E402
from evidence_ports import EVIDENCE  # noqa: E402
from ovmf_evidence import Evidence, LineStream, LEVEL_TEST  # noqa: E402

MEMORY = "512M"  # the module's relocated copy lands near 0x1EF3F000 on a cold boot
# The deadline: a cold boot and each wake, with room for a loaded machine. Linux boots in 10 to 14 s under TCG and
# goes through a wake in 3 to 4 s; with four CPUs, more.
DEADLINES = {"stub": (60, 10), "linux": (120, 15)}
# A firmware's first output (the listener; on an unmodified image the stub's first line, or Linux's first console
# line) comes within 5 s (Linux: 10 s); a run with none by this time is one whose firmware never started.
FIRST_SIGN_SECONDS = {"stub": 30, "linux": 60}
OS_KINDS = ("stub", "linux")
WAKE_BY = ("host", "rtc")
RTC_SECONDS = 2
# Linux's console: every record with its priority, so the host can tell errors and warnings; user-space writes to
# the kernel log unthrottled, since the guest program reports there.
LINUX_COMMAND_LINE = "console=ttyS0 console_msg_format=syslog loglevel=7 printk.devkmsg=on panic=-1"


@dataclass
class RunConfig:
    firmware: str
    os_kind: str = "stub"
    trigger: str = None  # the stub's EFI application
    kernel: str = None  # Linux: the kernel image (vmlinuz); fetched from Debian's package when None
    initrd: str = None  # Linux: the initramfs with the guest program
    wakes: int = 1
    debug_mode: int = 2
    cpu: str = None  # QEMU's CPU model; the default has no RDRAND, "max" has
    smp: int = 1
    cold_boot_fb: bool = False  # the stub writes 0xFB on the cold boot, as a careless OS might
    misbehaviour: int = 0  # the stub's waking code misbehaves on every wake (OVMF_OS_* values)
    wake_by: str = "host"
    bios_date: str = None  # the SMBIOS BIOS release date, such as 01/01/2010
    runtime_fb: bool = True  # Linux: the guest program writes 0xFB at run time after every wake
    decode_attacks: bool = False  # Linux: 0xFB with the PM block's decode off or moved, at the cold boot and after wakes
    timeout: float = None

    def deadline(self):
        cold, per_wake = DEADLINES[self.os_kind]
        return cold + per_wake * self.wakes * (2 if self.smp > 1 else 1)


def _common_machine(config, variables, paths):
    command = [
        "-machine", "q35,smm=on", "-m", MEMORY, "-nodefaults", "-display", "none",
        "-accel", "tcg,thread=multi" if config.smp > 1 else "tcg",
        # The firmware needs SMM and a flash whose variable half only SMM may write.
        "-global", "driver=cfi.pflash01,property=secure,value=on",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={qemu_machine.path_value(config.firmware)}",
        "-drive", f"if=pflash,format=raw,unit=1,file={qemu_machine.path_value(variables)}",
        "-global", "ICH9-LPC.disable_s3=0",
        "-chardev", f"file,id=listener,path={qemu_machine.path_value(paths['listener'])}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['LISTENER_DEBUG_PORT']:x},chardev=listener",
        "-chardev", f"file,id=smm,path={qemu_machine.path_value(paths['smm'])}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['SMM_DEBUG_PORT']:x},chardev=smm",
        *cmos_bank.qemu_arguments(paths["index"], paths["data"], config.debug_mode),
        "-trace", "apm_io_write",
    ]
    if config.decode_attacks:
        command += ["-trace", "memory_region_ops_write"]  # every device register write: the PM block's among them
    if config.cpu:
        command += ["-cpu", config.cpu]
    if config.smp > 1:
        command += ["-smp", str(config.smp)]
    if config.bios_date:
        command += ["-smbios", f"type=0,date={config.bios_date}"]
    return command


def qemu_command(config, variables, paths, fat_dir=None):
    """The whole QEMU command line of one run."""
    common = _common_machine(config, variables, paths)
    if config.os_kind == "stub":
        stub = [
            "-drive", f"file={qemu_machine.fat_drive_file(fat_dir)},format=raw,if=none,id=boot,readonly=on",
            "-device", "virtio-blk-pci,drive=boot",
            "-fw_cfg", f"name={EVIDENCE['WAKES_FW_CFG_FILE']},string={config.wakes}",
            "-chardev", f"file,id=os,path={qemu_machine.path_value(paths['os'])}",
            "-device", f"isa-debugcon,iobase=0x{EVIDENCE['TRIGGER_DEBUG_PORT']:x},chardev=os",
            "-device", f"isa-debug-exit,iobase=0x{EVIDENCE['DEBUG_EXIT_PORT']:x},iosize=1",
        ]
        if config.cold_boot_fb:
            stub += ["-fw_cfg", f"name={EVIDENCE['COLD_BOOT_FB_FW_CFG_FILE']},string=1"]
        if config.misbehaviour:
            stub += ["-fw_cfg", f"name={EVIDENCE['OS_MISBEHAVIOUR_FW_CFG_FILE']},string={config.misbehaviour}"]
        return [shutil.which("qemu-system-i386") or "qemu-system-i386", *common, *stub]
    # The amd64 kernel runs on the IA-32 firmware in EFI mixed mode, which needs the 64-bit machine.
    append = (f"{LINUX_COMMAND_LINE} tarnvale.wakes={config.wakes} tarnvale.wake={config.wake_by} "
              f"tarnvale.rtc_seconds={RTC_SECONDS} tarnvale.fb_at_runtime={1 if config.runtime_fb else 0}"
              f"{' tarnvale.decode_attacks=1' if config.decode_attacks else ''}")
    linux = [
        # -kernel and -initrd take their values as they are: not lists of options.
        "-kernel", os.path.abspath(config.kernel), "-initrd", os.path.abspath(config.initrd), "-append", append,
        "-chardev", f"file,id=os,path={qemu_machine.path_value(paths['os'])}", "-serial", "chardev:os",
        "-no-reboot",
    ]
    return [shutil.which("qemu-system-x86_64") or "qemu-system-x86_64", *common, *linux]


def check_config(config):
    run_support.require_file(config.firmware, "firmware image")
    if config.os_kind == "stub":
        if config.trigger is None:
            raise run_support.RunRefused("the stub OS side needs --trigger")
        run_support.require_file(config.trigger, "S3 trigger")
        if config.wake_by != "host":
            raise run_support.RunRefused("the stub OS side is woken by the host only (--wake-by host)")
        if config.decode_attacks:
            raise run_support.RunRefused("--decode-attacks is for the Linux OS side")
    else:
        if config.initrd is None:
            raise run_support.RunRefused("the Linux OS side needs --initrd (the image preset builds it)")
        run_support.require_file(config.initrd, "initramfs")
        if config.kernel is None:
            config.kernel = debian_packages.linux_kernel()
        run_support.require_file(config.kernel, "Linux kernel")
        if config.cold_boot_fb or config.misbehaviour:
            raise run_support.RunRefused("--cold-boot-fb and --misbehave are for the stub OS side")


class _Streams:
    """The run's evidence files, read as they grow."""

    def __init__(self, paths):
        self.paths = paths
        self.listener, self.smm, self.os, self.trace = (LineStream(paths[name])
                                                        for name in ("listener", "smm", "os", "trace"))

    def feed(self, e, final=False):
        for stream, feed in ((self.listener, e.feed_listener), (self.smm, e.feed_smm), (self.os, e.feed_os),
                             (self.trace, e.feed_trace)):
            lines = stream.new_lines()
            if final:
                lines += stream.rest()
            feed(lines)
        if final:
            for name, attribute in (("index", "index_writes"), ("data", "data_writes")):
                if os.path.exists(self.paths[name]):
                    with open(self.paths[name], "rb") as f:
                        setattr(e, attribute, f.read())


def run(config, keep_dir=None, on_wake=None):
    """One cold boot and config.wakes S3 cycles; returns the Evidence. on_wake(number, evidence), when given, is
    called as soon as wake `number` is over (at the next SUSPEND event, or at the end), with the evidence read so
    far, so a long run can be judged as it goes."""
    check_config(config)
    variables_template = debian_packages.ovmf_vars()
    with run_support.work_folder(keep_dir, "tarnvale-ovmf-") as work:
        return _run_in(work, config, variables_template, on_wake)


def _run_in(work, config, variables_template, on_wake):
    paths = {name: os.path.join(work, file) for name, file in (
        ("listener", "listener.txt"), ("os", "os.txt"), ("smm", "smm.txt"), ("index", "index.log"),
        ("data", "data.log"), ("trace", "trace.txt"), ("vars", "OVMF32_VARS_4M.fd"))}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    shutil.copyfile(variables_template, paths["vars"])
    fat_dir = None
    if config.os_kind == "stub":
        fat_dir = os.path.join(work, "disk")
        shutil.rmtree(fat_dir, ignore_errors=True)
        os.makedirs(os.path.join(fat_dir, "EFI", "BOOT"))
        shutil.copyfile(config.trigger, os.path.join(fat_dir, "EFI", "BOOT", "BOOTIA32.EFI"))

    e = Evidence(os_kind=config.os_kind)
    streams = _Streams(paths)
    start = time.monotonic()
    command = qemu_command(config, paths["vars"], paths, fat_dir)
    life_signs = [paths[name] for name in ("listener", "os", "smm", "index", "data")]
    with open(paths["trace"], "w") as trace, \
            qemu_machine.Machine(command, config.timeout or config.deadline(), stderr=trace, life_signs=life_signs,
                                 life_seconds=FIRST_SIGN_SECONDS[config.os_kind]) as machine:
        machine.start()
        while machine.wait_for_suspend():
            e.suspend_times.append(time.monotonic() - start)
            if on_wake is not None and len(e.suspend_times) > 1:
                streams.feed(e)
                on_wake(len(e.suspend_times) - 1, e)
            if config.wake_by == "host":
                if not machine.wakeup():
                    break
            elif machine.wait_for_event("WAKEUP") is None:
                break
            e.wakeups += 1
        e.exit_status = machine.wait_for_end()
        e.timed_out = machine.timed_out
        shutdown = machine.wait_for_event("SHUTDOWN")
        e.shutdown_reason = shutdown.get("data", {}).get("reason") if shutdown else None
    e.seconds = time.monotonic() - start
    streams.feed(e, final=True)
    if on_wake is not None and e.suspend_times:
        on_wake(len(e.suspend_times), e)
    return e


def expectations(config, module=True, smm_driver=True, smm_console=True, listener=True):
    """What a sound run of config shows, for a firmware holding the parts named."""
    return wake_judge.Expect(
        wakes=config.wakes, os_kind=config.os_kind, module=module, smm_driver=smm_driver, smm_console=smm_console,
        listener=listener, debug_mode=config.debug_mode, misbehaviour=config.misbehaviour,
        cold_boot_fb=config.cold_boot_fb, cpus=config.smp, runtime_fb=config.runtime_fb,
        decode_attacks=config.decode_attacks)


def _print_lines(lines):
    for line in lines or ["none"]:
        print(line)


def print_trace(e):
    """The APM writes of the cold boot and around every wake, in words; the firmware's own writes of 0x00 (its SMIs
    and their data) only counted."""
    status, control = EVIDENCE["APM_STATUS_PORT"], 0xB2
    suspend, wake = (status, EVIDENCE["SUSPEND_MARKER"]), (status, EVIDENCE["WAKE_MARKER"])
    print("== QEMU's trace of APM writes (0xB2 raises an SMI; 0xB3 only holds the markers), per wake")
    stretch, parts, zeros = "cold boot", [], 0

    def flush():
        if parts or zeros:
            counted = f" (and {zeros} writes of 0x00: the firmware's own)" if zeros else ""
            print(f"{stretch}: {', '.join(parts) or 'nothing else'}{counted}")

    wakes = 0
    for index, write in enumerate(e.apm_writes):
        if write == suspend:
            flush()
            wakes += 1
            stretch, parts, zeros = f"wake {wakes}", ["suspend"], 0
        elif write == wake:
            parts.append("the OS resumes")
            flush()
            stretch, parts, zeros = f"after wake {wakes}", [], 0
        elif write == (control, 0x00) and index > 0 and e.apm_writes[index - 1] == (control, 0xFB):
            parts.append("0x00 (the SMM driver consumes the 0xFB, APM SMIs off: no SMI)")
        elif write[1] == 0x00:
            zeros += 1
        else:
            parts.append(f"0x{write[1]:02X} to 0x{write[0]:02X}")
    flush()


def print_evidence(e):
    print(f"== the listener's text (isa-debugcon 0x{EVIDENCE['LISTENER_DEBUG_PORT']:X}), per boot")
    for number, boot in enumerate(e.listener.boots):
        print(f"-- boot {number + 1} ({'cold' if number == 0 else f'wake {number}'})")
        print("".join(boot), end="")
    if not e.listener.boots:
        print("none")
    where = "the serial console" if e.os_kind == "linux" else f"isa-debugcon 0x{EVIDENCE['TRIGGER_DEBUG_PORT']:X}"
    print(f"== the OS side ({e.os_kind}, {where})" +
          (": the guest program's lines, and the kernel's errors and warnings" if e.os_kind == "linux" else ""))
    _print_lines(e.os_text)
    print(f"== the nonce-restore SMM driver (isa-debugcon 0x{EVIDENCE['SMM_DEBUG_PORT']:X})")
    _print_lines(e.smm_text)
    print_trace(e)
    tests = e.level_tests()
    if e.index_writes == LEVEL_TEST * tests:
        print(f"== upper CMOS index port 0x72: {tests} debug-level tests (each writes the debug mode's offset 0xC0, "
              f"then puts back the index it found, 0x{LEVEL_TEST[1]:02X})")
    else:
        print("== upper CMOS index port 0x72, bytes written:", e.index_writes.hex(" ") or "none")
    if e.qemu_messages:
        print("== QEMU said:")
        _print_lines(e.qemu_messages)
    print(wake_judge.summary(e))


REFUSES = command_help.refuses(
    ["a firmware image, S3 trigger, kernel, initramfs or variable store that is missing, unreadable or not a "
     "regular file", "a value out of its range (--debug-mode 0-255, --wakes 1-50000, --smp 1-8, --timeout above 0 "
     "and at most a week)", "a --keep folder that is not a folder, cannot be made or written, holds anything "
     "already, or is in use by another run", "a command line QEMU does not take (its own words are shown)",
     "a firmware that writes nothing to any evidence file within %d s of the start (Linux: %d s)"
     % (FIRST_SIGN_SECONDS["stub"], FIRST_SIGN_SECONDS["linux"])],
    {0: "the run ended as it must (the stub: its OS waking vector ran; Linux: it powered off)",
     1: "it did not", 2: "refused, nothing written",
     "128+N": "interrupted by signal N (QEMU stopped, the work folder removed)"})


def arguments(argv):
    parser = argparse.ArgumentParser(prog="run_ovmf", description=__doc__, epilog=REFUSES,
                                     formatter_class=command_help.HelpFormatter)
    parser.add_argument("--firmware", required=True, help="flash image (code half) to boot")
    parser.add_argument("--os", dest="os_kind", choices=OS_KINDS, default="stub",
                        help="the OS side")
    parser.add_argument("--trigger", help="the stub: the S3 trigger application")
    parser.add_argument("--kernel", help="Linux: the kernel image (default: Debian's, fetched into build/)")
    parser.add_argument("--initrd", help="Linux: the initramfs with the guest program")
    parser.add_argument("--wakes", type=run_support.positive_number(EVIDENCE["WAKES_LIMIT"]), default=1,
                        help="S3 cycles in the one power-on")
    parser.add_argument("--wake-by", choices=WAKE_BY, default="host",
                        help="who wakes the machine: the host (system_wakeup) or, Linux only, the guest's RTC alarm")
    parser.add_argument("--debug-mode", type=run_support.byte_number, default=2,
                        help="what the CMOS debug-mode byte reads (0-255)")
    parser.add_argument("--cpu", help="QEMU's CPU model (for example max, which has RDRAND; default: QEMU's own)")
    parser.add_argument("--smp", type=run_support.positive_number(8), default=1, help="CPUs")
    parser.add_argument("--bios-date", help="the SMBIOS BIOS release date, as MM/DD/YYYY (default: the firmware's)")
    parser.add_argument("--cold-boot-fb", action="store_true",
                        help="the stub writes 0xFB on the cold boot, as a careless OS might")
    parser.add_argument("--misbehave", type=run_support.uint32_number, default=0,
                        help="the stub's waking code misbehaves on every wake: a sum of 1 (two more 0xFB), 2 (a stale "
                             "0xFB left with APM SMIs off), 4 (a storm of 0xFB), 8 (WAK_STS left set), 16 (an 0xFB "
                             "at run time)")
    parser.add_argument("--no-runtime-fb", action="store_true",
                        help="Linux: the guest program writes no 0xFB at run time")
    parser.add_argument("--decode-attacks", action="store_true",
                        help="Linux: at the cold boot and after every wake the guest program writes 0xFB with the PM "
                             "block's decode switched off or moved (ACPI_EN, PMBASE), as a hostile OS might; QEMU "
                             "then traces every device register write")
    parser.add_argument("--timeout", type=run_support.seconds_number,
                        help="seconds for the whole run (default: grows with --wakes)")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the texts, logs, trace and variable store in DIR, a new or an empty folder")
    tarnvale_version.add_version_option(parser, "run_ovmf")
    args = parser.parse_args(argv)
    if args.misbehave & ~EVIDENCE["OS_MISBEHAVIOUR_ALL"]:
        parser.error(f"argument --misbehave: {args.misbehave} names a misbehaviour the waking code does not know")
    if args.bios_date is not None and not _is_bios_date(args.bios_date):
        parser.error(f"argument --bios-date: {args.bios_date!r} is not a date as MM/DD/YYYY")
    return args


def _is_bios_date(text):
    parts = text.split("/")
    return (len(parts) == 3 and all(part.isdigit() for part in parts) and [len(p) for p in parts] == [2, 2, 4]
            and 1 <= int(parts[0]) <= 12 and 1 <= int(parts[1]) <= 31)


def config_from(args):
    return RunConfig(firmware=args.firmware, os_kind=args.os_kind, trigger=args.trigger, kernel=args.kernel,
                     initrd=args.initrd, wakes=args.wakes, debug_mode=args.debug_mode, cpu=args.cpu, smp=args.smp,
                     cold_boot_fb=args.cold_boot_fb, misbehaviour=args.misbehave, wake_by=args.wake_by,
                     bios_date=args.bios_date, runtime_fb=not args.no_runtime_fb,
                     decode_attacks=args.decode_attacks, timeout=args.timeout)


def main(argv):
    args = arguments(argv)
    e = run(config_from(args), args.keep)
    print_evidence(e)
    ended = e.exit_status == ((EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1 if args.os_kind == "stub" else 0)
    return 0 if ended and not e.timed_out else 1


if __name__ == "__main__":
    sys.exit(run_support.command_main("run_ovmf", lambda: main(sys.argv[1:])))

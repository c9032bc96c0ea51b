# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What a run of the firmware shows from outside the guest, read from the files QEMU writes, and parsed into plain
records: no judging here (wake_judge.py judges).

- LineStream(path): the complete lines appended to a file since the last read (a file that does not exist yet
  has none), so a long run is read once, as it goes.
- Evidence: everything one run showed; feed() parses new lines of each stream, so it can be filled as the run
  goes (the soak) or once at the end (the cases).
- The OS side is either this project's S3 trigger and its waking code (lines on their own debug port) or Linux
  with the project's guest program (lines in the kernel's log on the serial console, beside the kernel's own).

Every parser takes text and gives records, so the judges can be tested on invented logs."""
import re
from dataclasses import dataclass, field

import apm_trace
from evidence_ports import EVIDENCE

# The module's two messages as the listener renders them.
REGISTER = "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n"
GENERATE = "[TN] (PEI) Generating SW SMI for Nonce restoration\n"
LISTENER_TAG = "[listener] "
REGISTERED = LISTENER_TAG + "registered with the status-code router"
WIPED_FINGERPRINT = 0x69691905  # FNV-1a of 16 zero bytes: the fingerprint of a wiped page


def fingerprint(nonce):
    """FNV-1a over the 16 bytes, 32 bits: the fingerprint the guest programs print, reckoned here on its own."""
    value = 0x811C9DC5
    for byte in nonce:
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return value


class LineStream:
    """Complete lines appended to one file since the last call; a last line without its newline waits."""

    def __init__(self, path):
        self.path = path
        self._offset = 0
        self._partial = b""

    def new_lines(self):
        try:
            with open(self.path, "rb") as stream:
                stream.seek(self._offset)
                data = stream.read()
        except FileNotFoundError:
            return []
        self._offset += len(data)
        lines = (self._partial + data).split(b"\n")
        self._partial = lines.pop()
        return [line.decode(errors="replace").rstrip("\r") for line in lines]

    def rest(self):
        """The unfinished last line, once the run is over."""
        rest, self._partial = self._partial, b""
        return [rest.decode(errors="replace")] if rest else []


# ---------------------------------------------------------------------------------------------------------------
# The listener: rendered debug records per boot.

@dataclass
class ListenerLog:
    boots: list = field(default_factory=list)  # per boot, the rendered lines (the listener's own lines left out)
    before_registration: list = field(default_factory=list)  # lines before the first registration: none expected
    faults: list = field(default_factory=list)  # the listener's own refusals and unreadable pointers

    def feed(self, lines):
        for line in lines:
            if line.startswith(REGISTERED):
                self.boots.append([])
            elif "<unreadable" in line or line.startswith(LISTENER_TAG + "debug status code refused"):
                self.faults.append(line)
            elif not self.boots:
                self.before_registration.append(line)
            elif line and not line.startswith(LISTENER_TAG):
                self.boots[-1].append(line + "\n")


# ---------------------------------------------------------------------------------------------------------------
# The nonce-restore SMM driver's console.

_SMM_READY = re.compile(r"^\[nonce-smm\] ready: nonce from (.*?), kept in SMRAM, fingerprint 0x([0-9A-F]{1,8}); "
                        r"page at 0x([0-9A-F]+), outside the (\d+) SMRAM range\(s\); PM base 0x([0-9A-F]+)"
                        r"(?:; (\d+) CPU\(s\))?$")
_SMM_RESTORE = re.compile(r"^\[nonce-smm\] 0xFB: nonce restored, restore (\d+), fingerprint 0x([0-9A-F]{1,8})"
                          r"(?:; CPU (\d+) of (\d+))?$")
_SMM_REFUSED = re.compile(r"^\[nonce-smm\] 0xFB refused: (.*)$")
_SMM_NOT_SET_UP = re.compile(r"^\[nonce-smm\] not set up: (.*)$")


@dataclass
class SmmReady:
    source: str
    fingerprint: int
    page: int
    cpus: object  # None on a console that does not say
    pm_base: int = None  # where the driver found the PM block at setup


@dataclass
class SmmRestore:
    number: int
    fingerprint: int
    cpu: object = None
    cpus: object = None


@dataclass
class SmmLog:
    ready: list = field(default_factory=list)  # SmmReady per 'ready' line: exactly one expected
    restores: list = field(default_factory=list)  # SmmRestore in the order reported
    refusals: list = field(default_factory=list)  # the reasons of refused 0xFBs, in order
    not_set_up: list = field(default_factory=list)
    other: list = field(default_factory=list)  # lines of no known form

    def feed(self, lines):
        for line in lines:
            if m := _SMM_READY.match(line):
                self.ready.append(SmmReady(m[1], int(m[2], 16), int(m[3], 16), m[6] and int(m[6]), int(m[5], 16)))
            elif m := _SMM_RESTORE.match(line):
                self.restores.append(SmmRestore(int(m[1]), int(m[2], 16), m[3] and int(m[3]), m[4] and int(m[4])))
            elif m := _SMM_REFUSED.match(line):
                self.refusals.append(m[1])
            elif m := _SMM_NOT_SET_UP.match(line):
                self.not_set_up.append(m[1])
            elif line:
                self.other.append(line)


# ---------------------------------------------------------------------------------------------------------------
# The OS side. Both kinds give the same records: what it found at the cold boot, and per wake what it found.

@dataclass
class ColdBoot:
    page: object  # (restore count, fingerprint), or "no page"
    address: object = None
    source: object = None  # what the page says of the nonce's source (Linux reads it)


@dataclass
class OsWake:
    number: int
    page: object  # (restore count, fingerprint) when the OS side first looked, or "no page"
    end_page: object = None  # the stub: the page as the wake left it (wiped, unless restored again)
    nonce_same: object = None  # Linux: the 16 bytes equal the cold boot's
    wak_sts_clear: object = None  # Linux
    runtime_fb: object = None  # Linux: "left the page untouched", "changed the page", "not written"
    cpus: object = None  # Linux: the online CPUs
    kernel_problems: list = field(default_factory=list)  # Linux: kernel lines at error or warning level


@dataclass
class OsLog:
    kind: str  # "stub" or "linux"
    cold: object = None  # ColdBoot, or None without a line
    cold_lines: int = 0  # how many cold-boot lines: exactly one expected
    cold_address: object = None  # the stub: the page's address, from its own line
    after_cold_fb: object = None  # the stub: (count, fingerprint) after its own cold-boot 0xFB
    wakes: dict = field(default_factory=dict)  # number -> OsWake (the first line for it)
    repeated: list = field(default_factory=list)  # wake numbers reported more than once
    suspends: list = field(default_factory=list)  # Linux: the suspend numbers announced, in order
    done: object = None  # Linux: N of "done after N wakes"
    failures: list = field(default_factory=list)  # the OS side's own failure lines
    kernel_problems: list = field(default_factory=list)  # Linux: error and warning lines outside every wake
    attacks: dict = field(default_factory=dict)  # Linux: 0 (the cold boot) or the wake -> (untouched, of how many)


_PAGE = r"restore count (\d+), nonce fingerprint 0x([0-9A-F]{8})"
_STUB_COLD = re.compile(r"^\[s3-trigger\] cold boot: " + _PAGE + "$")
_STUB_AFTER_COLD_FB = re.compile(r"^\[s3-trigger\] after the cold boot's 0xFB: " + _PAGE + "$")
_STUB_NO_PAGE = re.compile(r"^\[s3-trigger\] no nonce page in the configuration table")
_STUB_PAGE_AT = re.compile(r"^\[s3-trigger\] nonce page at 0x([0-9A-F]+)$")
_STUB_FAILED = re.compile(r"^\[s3-trigger\] failed: ")
_STUB_WAKE = re.compile(r"^\[wake\] (\d+): (?:" + _PAGE + "|no nonce page)$")
_STUB_WAKE_END = re.compile(r"^\[wake\] (\d+): at the end of the wake: " + _PAGE + "$")


def _page(count, print_):
    return (int(count), int(print_, 16))


def parse_stub_lines(log, lines):
    """The S3 trigger's and its waking code's lines (their debug port) into log."""
    for line in lines:
        if m := _STUB_PAGE_AT.match(line):
            log.cold_address = int(m[1], 16)
        elif m := _STUB_COLD.match(line):
            log.cold_lines += 1
            log.cold = ColdBoot(_page(m[1], m[2]), address=log.cold_address)
        elif _STUB_NO_PAGE.match(line):
            log.cold_lines += 1
            log.cold = ColdBoot("no page")
        elif m := _STUB_AFTER_COLD_FB.match(line):
            log.after_cold_fb = _page(m[1], m[2])
        elif m := _STUB_WAKE.match(line):
            _add_wake(log, OsWake(int(m[1]), _page(m[2], m[3]) if m[2] else "no page"))
        elif m := _STUB_WAKE_END.match(line):
            if int(m[1]) in log.wakes:
                log.wakes[int(m[1])].end_page = _page(m[2], m[3])
        elif _STUB_FAILED.match(line):
            log.failures.append(line)


def _add_wake(log, wake):
    if wake.number in log.wakes:
        log.repeated.append(wake.number)
    else:
        log.wakes[wake.number] = wake


# Linux: every console line is a kernel log record, "<priority>[seconds] text", the guest program's with the user
# facility (priority 14). Lines of no such form (the firmware's own console output, the EFI stub) are left out.
_RECORD = re.compile(r"^<(\d+)>\[\s*(\d+\.\d+)\] (.*)$")
_OS_TAG = "tarnvale-os: "
_LINUX_COLD = re.compile(r"^cold boot: nonce page at 0x([0-9A-F]+), restore count (\d+), nonce from (.*), "
                         r"fingerprint 0x([0-9A-F]{8})$")
_LINUX_COLD_NONE = re.compile(r"^cold boot: no nonce page \((.*)\)$")
_LINUX_SUSPEND = re.compile(r"^suspend (\d+)$")
_LINUX_WAKE = re.compile(r"^wake (\d+): (?:restore count (\d+), nonce fingerprint 0x([0-9A-F]{8}), "
                         r"nonce (as at the cold boot|differs from the cold boot's)|no nonce page(?: \(.*\))?), "
                         r"WAK_STS (clear|set), run-time 0xFB (left the page untouched|changed the page|not written), "
                         r"CPUs (\S+)$")
_LINUX_DONE = re.compile(r"^done after (\d+) wakes$")
_LINUX_ATTACKS = re.compile(r"^decode attacks (?:at the cold boot|after wake (\d+)): (\d+) of (\d+) left the page "
                            r"untouched(?:; changed by .*)?$")
KERNEL_FACILITY = 0
WORST_ACCEPTED_LEVEL = 5  # notice; warning (4) and worse are problems
# The level the kernel gives text continued with pr_cont when it cannot join its line (another record came between,
# such as a user space line): Debian's default message level. "Restarting tasks ... " then "done." is one.
DEFAULT_MESSAGE_LEVEL = 4


@dataclass
class KernelRecord:
    priority: int
    text: str

    @property
    def facility(self):
        return self.priority >> 3

    @property
    def level(self):
        return self.priority & 7


def parse_console_record(line):
    """A kernel log record from one console line, or None for a line of another form."""
    m = _RECORD.match(line)
    return KernelRecord(int(m[1]), m[3]) if m else None


def kernel_problem(record, unfinished):
    """Whether a kernel record is at warning level or worse. A kernel record left unfinished ('...', the kernel's
    own mark for text that follows) at an accepted level waits in unfinished (a list, kept across records) for its
    tail: the next record at the default message level is that tail and takes its level, however many records of
    other writers came between. Each unfinished record excuses one tail, and a tail of nothing unfinished is a
    problem."""
    if record.level >= WORST_ACCEPTED_LEVEL:
        if record.text.rstrip().endswith("..."):
            unfinished.append(record)
        return False
    if record.level == DEFAULT_MESSAGE_LEVEL and unfinished:
        unfinished.pop(0)
        return False
    return True


def parse_linux_lines(log, lines, state, shown):
    """The serial console's lines into log. state holds the wake that is open (between its suspend and its wake
    line) and the kernel records still waiting for their tails, across calls. shown gets the lines worth printing: the guest program's and
    the kernel's problems."""
    for line in lines:
        record = parse_console_record(line)
        if record is None:
            continue
        if record.facility == KERNEL_FACILITY:
            if kernel_problem(record, state.setdefault("unfinished", [])):
                shown.append(line)
                problem = f"<{record.level}> {record.text}"
                if state.get("open") is not None:
                    state.setdefault("problems", []).append(problem)
                else:
                    log.kernel_problems.append(problem)
            continue
        if not record.text.startswith(_OS_TAG):
            continue
        shown.append(line)
        text = record.text[len(_OS_TAG):]
        if m := _LINUX_COLD.match(text):
            log.cold_lines += 1
            log.cold = ColdBoot(_page(m[2], m[4]), address=int(m[1], 16), source=m[3])
        elif m := _LINUX_COLD_NONE.match(text):
            log.cold_lines += 1
            log.cold = ColdBoot("no page", source=m[1])
        elif m := _LINUX_SUSPEND.match(text):
            log.suspends.append(int(m[1]))
            state["open"], state["problems"] = int(m[1]), []
        elif m := _LINUX_WAKE.match(text):
            page = _page(m[2], m[3]) if m[2] else "no page"
            wake = OsWake(int(m[1]), page, nonce_same=(m[4] == "as at the cold boot") if m[4] else None,
                          wak_sts_clear=m[5] == "clear", runtime_fb=m[6], cpus=m[7])
            if state.get("open") == wake.number:
                wake.kernel_problems = state.get("problems", [])
            state["open"], state["problems"] = None, []
            _add_wake(log, wake)
        elif m := _LINUX_DONE.match(text):
            log.done = int(m[1])
        elif m := _LINUX_ATTACKS.match(text):
            log.attacks[int(m[1] or 0)] = (int(m[2]), int(m[3]))
        elif text.startswith("failed") or " failed" in text:
            log.failures.append(text)


# ---------------------------------------------------------------------------------------------------------------
# The whole run.

@dataclass
class Evidence:
    os_kind: str = "stub"
    exit_status: object = None
    timed_out: bool = False
    shutdown_reason: object = None  # QEMU's SHUTDOWN event, when it sent one
    suspend_times: list = field(default_factory=list)  # seconds from the launch to each SUSPEND event
    wakeups: int = 0  # wakes that reached the machine (system_wakeup answered, or WAKEUP events for RTC wakes)
    seconds: float = 0.0
    listener: ListenerLog = field(default_factory=ListenerLog)
    smm: SmmLog = field(default_factory=SmmLog)
    os: OsLog = None
    apm_writes: list = field(default_factory=list)  # (port, value) in order, from QEMU's trace
    apm_lines: list = field(default_factory=list)  # the same writes as QEMU's trace lines
    # Writes to the PM block's registers (with --decode-attacks, whose trace shows every device register write):
    # (how many APM writes came before it, the trace line), so that they fall between the APM port's markers.
    pm_writes: list = field(default_factory=list)
    qemu_messages: list = field(default_factory=list)  # QEMU's own stderr lines (not the trace)
    index_writes: bytes = b""
    data_writes: bytes = b""
    smm_text: list = field(default_factory=list)  # the SMM console's lines as they came
    os_text: list = field(default_factory=list)  # the OS side's lines as they came (Linux: its own and problems)
    _linux_state: dict = field(default_factory=dict)

    def __post_init__(self):
        if self.os is None:
            self.os = OsLog(self.os_kind)

    def feed_listener(self, lines):
        self.listener.feed(lines)

    def feed_smm(self, lines):
        self.smm_text += [line for line in lines if line]
        self.smm.feed(lines)

    def feed_os(self, lines):
        if self.os_kind == "linux":
            parse_linux_lines(self.os, lines, self._linux_state, self.os_text)
        else:
            self.os_text += [line for line in lines if line]
            parse_stub_lines(self.os, lines)

    def feed_trace(self, lines):
        for line in lines:
            writes = apm_trace.parse_apm_writes(line)
            if writes:
                for port, value, text in writes:
                    self.apm_writes.append((port, value))
                    self.apm_lines.append(text)
            elif (write := _REGISTER_WRITE.match(line)) is not None:
                if write[2] in PM_REGIONS or write[2] == "io":
                    self.pm_writes.append((len(self.apm_writes), write[2], int(write[1], 16), line.strip()))
            elif line.strip():
                self.qemu_messages.append(line.strip())

    def attack_windows(self):
        """(start, end) positions in apm_writes of each decode attack: its marker, and the marker that the decode
        is back; None when they do not alternate as they must."""
        return marker_windows(self.apm_writes, EVIDENCE["DECODE_ATTACK_MARKER"], EVIDENCE["DECODE_RESTORED_MARKER"])

    def pm_writes_in_attacks(self, pm_base):
        """The trace lines of the writes to the PM block (at pm_base, where the SMM driver found it, or where an
        attack put it) that came inside a decode attack; None when the attacks' markers do not form windows."""
        windows = self.attack_windows()
        if windows is None:
            return None
        bases = (pm_base, *(EVIDENCE[f"DECODE_ATTACK_PMBASE_{n}"] for n in (1, 2, 3)))
        return [line for at, name, address, line in self.pm_writes
                if any(start < at <= end for start, end in windows) and pm_block_write(name, address, bases)]

    # What the trace shows.
    def markers(self, marker):
        return [i for i, write in enumerate(self.apm_writes) if write == (EVIDENCE["APM_STATUS_PORT"], marker)]

    def smi_commands(self, value):
        return [i for i, write in enumerate(self.apm_writes) if write == (apm_trace.APM_CONTROL_PORT, value)]

    def level_tests(self):
        return self.index_writes.count(LEVEL_TEST)

    def seconds_per_wake(self):
        """Seconds from each suspend to the next (the last: to the end of the run)."""
        ends = self.suspend_times[1:] + [self.seconds]
        return [end - start for start, end in zip(self.suspend_times, ends)]


# QEMU's trace of a device register write: "memory_region_ops_write cpu 0 mr 0x... addr 0x630 value 0x21 size 4
# name 'acpi-smi'". A port no device decodes is 'io', at its own address.
_REGISTER_WRITE = re.compile(r"^(?:\d+@[\d.]+:)?memory_region_ops_write cpu \d+ mr 0x[0-9a-f]+ addr (0x[0-9a-f]+) "
                             r"value 0x[0-9a-f]+ size \d+ name '([^']*)'\s*$")
# The ICH9 PM block's regions as QEMU names them (PM1 status and enable, PM1 control, the timer, GPE0, SMI_EN and
# SMI_STS), wherever PMBASE puts them; a write to a port nothing decodes is 'io', at its own address.
PM_REGIONS = ("acpi-evt", "acpi-cnt", "acpi-tmr", "acpi-gpe0", "acpi-smi")
PM_BLOCK_BYTES = 0x80


def pm_block_write(name, address, bases):
    """Whether a traced register write went to the PM block: decoded, or to one of its places (bases) while
    nothing decoded it there."""
    return name in PM_REGIONS or (name == "io" and any(base <= address < base + PM_BLOCK_BYTES for base in bases))


# One debug-level test on the index port: the debug-mode offset, then the saved index written back.
INDEX_READBACK = 0x5A
LEVEL_TEST = bytes([0xC0, INDEX_READBACK])


def _marks(apm_writes, opening=EVIDENCE["SUSPEND_MARKER"], closing=EVIDENCE["WAKE_MARKER"]):
    """(position, whether it opens) of each of the two markers on the APM status port, in order."""
    opens, closes = (EVIDENCE["APM_STATUS_PORT"], opening), (EVIDENCE["APM_STATUS_PORT"], closing)
    return [(i, write == opens) for i, write in enumerate(apm_writes) if write in (opens, closes)]


def marker_windows(apm_writes, opening, closing, allow_open=False):
    """(opening marker, closing marker) positions in the trace, when the two alternate as they must (opening,
    closing, opening ...) and every opening has its closing; None otherwise. With allow_open, a last opening
    marker whose closing has not come yet (a run still going) is left out instead."""
    marks = _marks(apm_writes, opening, closing)
    if allow_open and len(marks) % 2 and marks[-1][1]:
        marks.pop()
    if len(marks) % 2:
        return None
    windows = []
    for (start, first_opens), (end, second_opens) in zip(marks[::2], marks[1::2]):
        if not first_opens or second_opens:
            return None
        windows.append((start, end))
    return windows


def wake_windows(apm_writes, allow_open=False):
    """(suspend marker, wake marker) positions in the trace per wake, as marker_windows gives them."""
    return marker_windows(apm_writes, EVIDENCE["SUSPEND_MARKER"], EVIDENCE["WAKE_MARKER"], allow_open)


def fb_positions(e, allow_open=False):
    """Per wake, the 0xFB writes inside its window (after its suspend marker, before its wake marker) and those
    after it (from its wake marker to the next suspend marker, or the end); and the writes before the first
    window. None when the markers do not form windows."""
    windows = wake_windows(e.apm_writes, allow_open)
    if windows is None:
        return None
    fb = e.smi_commands(0xFB)
    suspends = [i for i, is_suspend in _marks(e.apm_writes) if is_suspend]
    inside = [[i for i in fb if start < i < end] for start, end in windows]
    after = []
    for _, end in windows:
        following = [i for i in suspends if i > end]
        limit = following[0] if following else len(e.apm_writes)
        after.append([i for i in fb if end < i < limit])
    first = suspends[0] if suspends else len(e.apm_writes)
    before = [i for i in fb if i < first]
    return inside, after, before

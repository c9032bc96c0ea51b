# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The judges of the firmware runs on invented evidence: a sound run passes, and every way a run can go wrong is
refused, named on the wake it happened in. The lines go through the same parsers as a real run's."""
import contextlib
import io
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import invented_runs  # noqa: E402
from invented_runs import FB, SUSPEND, WAKE, ZERO, guest, kernel, pm_write, sound_run  # noqa: E402
import ovmf_evidence  # noqa: E402
import soak_ovmf  # noqa: E402
import wake_judge  # noqa: E402
from wake_judge import Expect  # noqa: E402

FP = f"0x{invented_runs.FINGERPRINT:08X}"


def faults(run, **expect):
    return wake_judge.judge(run.evidence(), Expect(wakes=run.wakes, os_kind=run.os_kind, **expect)).faults()


def window_bounds(trace, number):
    """The trace positions of wake `number`'s suspend and wake markers."""
    suspends = [i for i, line in enumerate(trace) if line == SUSPEND]
    wakes = [i for i, line in enumerate(trace) if line == WAKE]
    return suspends[number - 1], wakes[number - 1]


def replace_line(lines, old, new):
    index = lines.index(old)
    lines[index:index + 1] = new if isinstance(new, list) else [new]


class SoundRuns(unittest.TestCase):
    def test_a_sound_run_passes_each_os_side(self):
        for os_kind in ("stub", "linux"):
            with self.subTest(os_kind):
                self.assertEqual(faults(sound_run(3, os_kind)), [])

    def test_a_sound_run_judged_as_a_control_is_refused_on_every_wake(self):
        verdict = wake_judge.judge(sound_run(2).evidence(), Expect(wakes=2))
        self.assertEqual(verdict.control_faults(2),
                         [f"wake {n}: the restore checks passed, and a control case must fail them" for n in (1, 2)])


class SpoiledStubRuns(unittest.TestCase):
    """One fault each; the judge must name it (on the right wake, where it belongs to one)."""

    def spoil(self, how, **expect):
        run = sound_run(3)
        how(run)
        return faults(run, **expect)

    def test_each_spoiled_run_is_refused_for_its_fault(self):
        def drop_fb(run):
            start, end = window_bounds(run.trace, 2)
            del run.trace[start + 2]

        def second_fb(run):
            start, end = window_bounds(run.trace, 2)
            run.trace.insert(end, FB)

        def markers_swapped(run):
            start, end = window_bounds(run.trace, 2)
            run.trace[start], run.trace[end] = run.trace[end], run.trace[start]

        def page_count(run):
            replace_line(run.os, f"[wake] 2: restore count 2, nonce fingerprint {FP}",
                         f"[wake] 2: restore count 3, nonce fingerprint {FP}")

        def page_nonce(run):
            replace_line(run.os, f"[wake] 2: restore count 2, nonce fingerprint {FP}",
                         "[wake] 2: restore count 2, nonce fingerprint 0x12345678")

        def set_up_twice(run):
            run.smm.insert(1, run.smm[0])

        def cold_page(run):
            replace_line(run.os, f"[s3-trigger] cold boot: restore count 0, nonce fingerprint {FP}",
                         f"[s3-trigger] cold boot: restore count 1, nonce fingerprint {FP}")

        def ready_fingerprint(run):
            run.smm[0] = run.smm[0].replace(FP, "0x0BADF00D")

        def ready_page(run):
            run.smm[0] = run.smm[0].replace(f"page at 0x{invented_runs.PAGE:X}", "page at 0x9E000")

        def ready_cpus(run):
            run.smm[0] = run.smm[0].replace("1 CPU(s)", "2 CPU(s)")

        def hung_after_last_wake(run):
            run.timed_out = True

        def trigger_failed(run):
            run.exit_status = (invented_runs.EVIDENCE["EXIT_TRIGGER_FAILED"] << 1) | 1

        def no_restore_line(run):
            run.smm.remove(f"[nonce-smm] 0xFB: nonce restored, restore 2, fingerprint {FP}; CPU 0 of 1")

        def restored_again(run):
            replace_line(run.os, "[wake] 2: at the end of the wake: restore count 0, nonce fingerprint 0x69691905",
                         f"[wake] 2: at the end of the wake: restore count 3, nonce fingerprint {FP}")

        def wake_reported_twice(run):
            run.os.append(f"[wake] 2: restore count 2, nonce fingerprint {FP}")

        def a_suspend_short(run):
            run.suspends = 2

        def not_woken(run):
            run.wakeups = 2

        def unexpected_refusal(run):
            run.smm.append("[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)")

        def text_before_registration(run):
            run.listener.insert(0, "stray")

        def unreadable(run):
            run.listener.append("TarnvaleInit <unreadable 0x1234>")

        def level_tests(run):
            run.index = run.index[:-2]

        def wake_2_message_lost(run):
            index = [i for i, line in enumerate(run.listener) if line.startswith("[listener] registered")][2]
            del run.listener[index + 2]

        def no_wake_line(run):
            run.os.remove(f"[wake] 3: restore count 3, nonce fingerprint {FP}")

        def cpus(run):
            run.smm[1] = run.smm[1].replace("CPU 0 of 1", "CPU 0 of 2")

        cases = [
            (drop_fb, r"^wake 2: 0 writes of 0xFB between its suspend and its wake marker"),
            (second_fb, r"^wake 2: 2 writes of 0xFB between its suspend and its wake marker"),
            (markers_swapped, r"does not hold 3 suspend markers"),
            (page_count, r"^wake 2: the OS side found restore count 3"),
            (page_nonce, r"^wake 2: the OS side found restore count 2, fingerprint 0x12345678"),
            (set_up_twice, r"set up 2 times"),
            (cold_page, r"found restore count 1, fingerprint .* at the cold boot"),
            (ready_fingerprint, r"^wake 1: the OS side found restore count 1"),
            (ready_page, r"found the page at 0x9F000, the SMM driver put it at 0x9E000"),
            (ready_cpus, r"the SMM driver saw 2 CPU\(s\), expected 1"),
            (hung_after_last_wake, r"timed out"),
            (trigger_failed, r"exit status 93"),
            (no_restore_line, r"^wake 2: the SMM driver's restore line 2 is missing"),
            (restored_again, r"^wake 2: at the end of the wake the page held restore count 3"),
            (wake_reported_twice, r"repeated: \[2\]"),
            (a_suspend_short, r"2 suspends and 3 wakes"),
            (not_woken, r"3 suspends and 2 wakes"),
            (unexpected_refusal, r"refused 1 0xFB"),
            (text_before_registration, r"text before it registered"),
            (unreadable, r"could not read"),
            (level_tests, r"13 level tests"),
            (wake_2_message_lost, r"^wake 2: the listener's messages of this boot"),
            (no_wake_line, r"^wake 3: the OS side did not report this wake"),
            (cpus, r"^wake 1: the SMM driver's restore ran with 2 CPU"),
        ]
        for how, expected in cases:
            with self.subTest(how.__name__):
                found = self.spoil(how)
                self.assertTrue(any(re.search(expected, fault) for fault in found), found)

    def test_the_ready_line_names_the_source_the_case_expects(self):
        counter = "the time-stamp counter (no RDRAND: not unpredictable)"
        run = sound_run(2)
        run.smm[0] = run.smm[0].replace("nonce from RDRAND", f"nonce from {counter}")
        self.assertEqual(faults(run, nonce_source="the time-stamp counter"), [])
        self.assertEqual(faults(run), [])  # a case that does not know the source takes any
        self.assertEqual(faults(run, nonce_source="RDRAND"),
                         [f"the nonce came from '{counter}', expected 'RDRAND'"])

    def test_a_lost_message_is_the_wake_of_its_own_boot(self):
        def lose_generate_of_boot(number):
            def how(run):
                index = [i for i, line in enumerate(run.listener) if line.startswith("[listener] registered")][number]
                del run.listener[index + 2]
            return how
        for boot in (1, 2, 3):
            with self.subTest(boot=boot):
                found = self.spoil(lose_generate_of_boot(boot))
                self.assertEqual([fault.split(":")[0] for fault in found if "listener's messages" in fault],
                                 [f"wake {boot}"])

    def test_misbehaviour_changes_what_is_expected_after_each_wake(self):
        run = sound_run(2)
        # Two more 0xFB after each wake marker, each refused: sound for an OS side asked to write them.
        for n in (1, 2):
            start, end = window_bounds(run.trace, n)
            run.trace[end + 1:end + 1] = [FB, ZERO, FB, ZERO]
        run.smm += ["[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)"] * 4
        extra = invented_runs.EVIDENCE["OS_EXTRA_FB"]
        self.assertEqual(faults(run, misbehaviour=extra), [])
        self.assertTrue(any("writes of 0xFB after its wake marker" in fault for fault in faults(run)))


class SpoiledLinuxRuns(unittest.TestCase):
    WAKE_2 = (f"wake 2: restore count 2, nonce fingerprint {FP}, nonce as at the cold boot, WAK_STS clear, "
              "run-time 0xFB left the page untouched, CPUs 0")

    def spoil(self, how, **expect):
        run = sound_run(3, "linux")
        how(run)
        return faults(run, **expect)

    def before_wake_2(self, run, *lines):
        at = run.os.index(guest(self.WAKE_2))
        run.os[at:at] = lines

    def replace_wake_2(self, run, old, new):
        replace_line(run.os, guest(self.WAKE_2), guest(self.WAKE_2.replace(old, new)))

    def test_each_spoiled_run_is_refused_for_its_fault(self):
        cases = [
            (lambda run: self.replace_wake_2(run, "nonce as at the cold boot", "nonce differs from the cold boot's"),
             r"^wake 2: the OS side did not find the cold boot's nonce"),
            (lambda run: self.replace_wake_2(run, "WAK_STS clear", "WAK_STS set"), r"^wake 2: WAK_STS was still set"),
            (lambda run: self.replace_wake_2(run, "left the page untouched", "changed the page"),
             r"^wake 2: the run-time 0xFB changed the page"),
            (lambda run: self.replace_wake_2(run, "CPUs 0", "CPUs 0-1"), r"^wake 2: CPUs 0-1 online"),
            (lambda run: run.os.insert(run.os.index(guest(self.WAKE_2)), kernel(4, "ACPI: EC: interrupt blocked")),
             r"^wake 2: kernel log: <4> ACPI: EC: interrupt blocked"),
            (lambda run: run.os.insert(run.os.index(guest(self.WAKE_2)), kernel(3, "PM: Device 00:05 failed")),
             r"^wake 2: kernel log: <3>"),
            (lambda run: run.os.remove(guest("done after 3 wakes")), r"done after None wakes"),
            (lambda run: setattr(run, "exit_status", 1), r"exit status 1"),
            (lambda run: run.trace.pop(window_bounds(run.trace, 2)[1] + 1),
             r"^wake 2: 0 writes of 0xFB after its wake marker, expected 1"),
            (lambda run: run.os.remove(guest(self.WAKE_2)), r"^wake 2: the OS side did not report this wake"),
            # A line at the default level is a warning unless the kernel record before it was left unfinished.
            (lambda run: run.os.insert(run.os.index(guest(self.WAKE_2)), kernel(4, "done.")),
             r"^wake 2: kernel log: <4> done\.$"),
            (lambda run: self.before_wake_2(run, kernel(3, "PM: Some devices failed to power down ..."),
                                            kernel(4, "done.")),
             r"^wake 2: kernel log: <3> PM: Some devices"),
            # One unfinished record excuses one tail: a second line at the default level is a warning.
            (lambda run: self.before_wake_2(run, kernel(6, "Restarting tasks ... "), kernel(4, "done."),
                                            kernel(4, "ACPI: EC: interrupt blocked")),
             r"^wake 2: kernel log: <4> ACPI: EC: interrupt blocked$"),
            (lambda run: self.before_wake_2(run, kernel(4, "a warning that goes on ..."), kernel(4, "done.")),
             r"^wake 2: kernel log: <4> done\.$"),
            (lambda run: run.os.remove(next(line for line in run.os if "tarnvale-os: cold boot" in line)),
             r"at the cold boot"),
            # Linux's run-time 0xFB comes once it has taken ACPI mode: refused for that, not for a spent wake.
            (lambda run: replace_line(run.smm, "[nonce-smm] 0xFB refused: the OS owns the fixed hardware (SCI_EN set)",
                                      "[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)"),
             r"refused 1 0xFB\(s\) as 'no wake in progress \(WAK_STS clear\)', expected 0"),
            (lambda run: replace_line(run.smm, "[nonce-smm] 0xFB refused: the OS owns the fixed hardware (SCI_EN set)",
                                      "[nonce-smm] 0xFB refused: ACPI_EN is clear, so the PM block is not decoded"),
             r"refused 1 0xFB\(s\) as 'ACPI_EN is clear"),
        ]
        for how, expected in cases:
            with self.subTest(expected):
                found = self.spoil(how)
                self.assertTrue(any(re.search(expected, fault) for fault in found), found)

    def test_the_kernel_log_outside_every_wake_is_not_a_wake_fault(self):
        # Linux says "reboot: Power down" at its most urgent level as it powers off, and may warn at boot.
        run = sound_run(2, "linux")
        run.os.insert(1, kernel(4, "a warning at boot"))
        e = run.evidence()
        self.assertEqual(wake_judge.judge(e, Expect(wakes=2, os_kind="linux")).faults(), [])
        self.assertEqual(e.os.kernel_problems, ["<4> a warning at boot", "<0> reboot: Power down"])

    def test_a_line_the_kernel_continued_after_other_records_is_not_a_warning(self):
        # "Restarting tasks ... done." comes out as two records when other writers' records land between them (a
        # user space line, another CPU's kernel lines, as under load); the tail then has the default level, 4, and
        # is no warning. After a finished line, "done." at 4 still is one (the table above).
        between = {"a user space line": [guest("a line of user space")],
                   "kernel lines": [kernel(6, "PM: resume devices took 0.010 seconds"), kernel(7, "OOM killer enabled.")],
                   "nothing": []}
        for what, lines in between.items():
            with self.subTest(between=what):
                run = sound_run(2, "linux")
                self.before_wake_2(run, kernel(6, "Restarting tasks ... "), *lines, kernel(4, "done."))
                e = run.evidence()
                self.assertEqual(wake_judge.judge(e, Expect(wakes=2, os_kind="linux")).faults(), [])
                self.assertNotIn(kernel(4, "done."), e.os_text)

    def test_four_cpus_are_expected_back_on_every_wake(self):
        run = sound_run(2, "linux")
        run.os = [line.replace("CPUs 0", "CPUs 0-3") for line in run.os]
        run.smm = [line.replace("CPU 0 of 1", "CPU 0 of 4").replace("1 CPU(s)", "4 CPU(s)") for line in run.smm]
        self.assertEqual(faults(run, cpus=4), [])
        self.assertTrue(faults(run, cpus=1))

    def test_a_control_without_the_smm_driver(self):
        run = sound_run(2, "linux")
        run.smm = []
        for n in (2, 1):  # with no page to watch, the guest writes no 0xFB at run time
            del run.trace[window_bounds(run.trace, n)[1] + 1]
        run.os = [line for line in run.os if "tarnvale-os: cold boot" not in line]
        run.os.insert(1, guest("cold boot: no nonce page (no configuration table entry for the driver)"))
        run.os = [re.sub(r"wake (\d): restore count \d, nonce fingerprint 0x[0-9A-F]+, nonce as at the cold boot",
                         r"wake \1: no nonce page", line).replace("left the page untouched", "not written")
                  for line in run.os]
        verdict = wake_judge.judge(run.evidence(), Expect(wakes=2, os_kind="linux", smm_driver=False))
        self.assertEqual(verdict.control_faults(2), [])
        self.assertTrue(all(verdict.wakes[n][0] for n in (1, 2)))


class DecodeAttackRuns(unittest.TestCase):
    """The Linux guest's decode attacks: each rule of the judge on a run spoilt in that one way."""

    def judged(self, how=None):
        run = invented_runs.with_decode_attacks(sound_run(2, "linux"))
        if how is not None:
            how(run)
        return faults(run, decode_attacks=True)

    def test_a_sound_run_passes_and_the_same_run_without_attacks_asked_for_does_not(self):
        self.assertEqual(self.judged(), [])
        self.assertTrue(faults(invented_runs.with_decode_attacks(sound_run(2, "linux"))))
        # PM writes outside the attacks are the kernel's own: not judged.
        self.assertEqual(self.judged(lambda run: run.trace.insert(0, pm_write(0x600, "acpi-evt", 0x8000, 2))), [])

    def test_each_spoiled_run_is_refused_for_its_fault(self):
        def inside_an_attack(line):
            return lambda run: run.trace.insert(run.trace.index(invented_runs.RESTORED), line)

        cases = [
            (lambda run: replace_line(run.os, guest("decode attacks after wake 1: 4 of 4 left the page untouched"),
                                      guest("decode attacks after wake 1: 3 of 4 left the page untouched; changed "
                                            "by PMBASE at 0x680")),
             r"decode attacks left the page untouched .*1: \(3, 4\)"),
            (lambda run: run.os.remove(guest("decode attacks at the cold boot: 4 of 4 left the page untouched")),
             r"decode attacks left the page untouched \{1: "),
            (inside_an_attack(pm_write(0x630, "acpi-smi")), r"writes to the PM block during a decode attack: .*acpi-smi"),
            (inside_an_attack(pm_write(0x630, "io")), r"writes to the PM block during a decode attack: .*addr 0x630"),
            (inside_an_attack(pm_write(0xE000, "io", 0x8000, 2)), r"during a decode attack: .*addr 0xe000"),
            (lambda run: run.trace.remove(invented_runs.RESTORED), r"does not hold 12 decode attacks"),
            (lambda run: run.trace.pop(run.trace.index(invented_runs.ATTACK) + 1),  # the first attack's 0xFB
             r"0xFB writes per decode attack \[0, 1,"),
            (lambda run: run.smm.remove(invented_runs.ATTACK_REFUSALS[0]),
             r"refused 2 0xFB\(s\) as 'ACPI_EN is clear, so the PM block is not decoded', expected 3"),
        ]
        for how, expected in cases:
            with self.subTest(expected):
                found = self.judged(how)
                self.assertTrue(any(re.search(expected, fault) for fault in found), found)

    def test_an_io_write_elsewhere_during_an_attack_is_not_the_pm_blocks(self):
        run = invented_runs.with_decode_attacks(sound_run(2, "linux"))
        run.trace.insert(run.trace.index(invented_runs.RESTORED), pm_write(0x3F8, "io", 0x41, 1))
        self.assertEqual(faults(run, decode_attacks=True), [])


class Parsers(unittest.TestCase):
    def test_a_stream_gives_only_complete_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "log")
            stream = ovmf_evidence.LineStream(path)
            self.assertEqual(stream.new_lines(), [])
            with open(path, "ab") as f:
                f.write(b"one\ntw")
            self.assertEqual(stream.new_lines(), ["one"])
            with open(path, "ab") as f:
                f.write(b"o\r\nthree")
            self.assertEqual(stream.new_lines(), ["two"])
            self.assertEqual(stream.rest(), ["three"])

    def test_windows_need_alternating_markers_and_an_open_one_only_when_allowed(self):
        def writes(*lines):
            e = ovmf_evidence.Evidence()
            e.feed_trace(list(lines))
            return e.apm_writes
        self.assertEqual(ovmf_evidence.wake_windows(writes(SUSPEND, FB, WAKE, SUSPEND, WAKE)), [(0, 2), (3, 4)])
        self.assertIsNone(ovmf_evidence.wake_windows(writes(SUSPEND, FB, WAKE, SUSPEND)))
        self.assertEqual(ovmf_evidence.wake_windows(writes(SUSPEND, FB, WAKE, SUSPEND), allow_open=True), [(0, 2)])
        self.assertIsNone(ovmf_evidence.wake_windows(writes(WAKE, SUSPEND)))
        self.assertIsNone(ovmf_evidence.wake_windows(writes(SUSPEND, SUSPEND, WAKE, WAKE)))

    def test_console_records(self):
        record = ovmf_evidence.parse_console_record("<14>[   12.345678] tarnvale-os: suspend 1")
        self.assertEqual((record.facility, record.level, record.text), (1, 6, "tarnvale-os: suspend 1"))
        self.assertIsNone(ovmf_evidence.parse_console_record("\x1b[2J BdsDxe: loading"))

    def test_qemu_messages_are_kept_apart_from_the_trace(self):
        e = ovmf_evidence.Evidence()
        e.feed_trace(["qemu-system-i386: -cpu nosuch: unable to find CPU model 'nosuch'", FB])
        self.assertEqual(e.apm_writes, [(0xB2, 0xFB)])
        self.assertEqual(e.qemu_messages, ["qemu-system-i386: -cpu nosuch: unable to find CPU model 'nosuch'"])


class StreamingSoak(unittest.TestCase):
    """The soak judges each wake as it ends, from what has been read so far."""

    def soak(self, run):
        expect = Expect(wakes=run.wakes, os_kind=run.os_kind)
        soak = soak_ovmf.Soak(expect)
        whole = run.evidence()
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            for number in range(1, run.wakes + 1):
                # What had been written when the next suspend came: the trace up to the next suspend marker.
                partial = invented_runs.Run(run.os_kind, run.wakes, suspends=number + (number < run.wakes),
                                            wakeups=number)
                cut = [i for i, line in enumerate(run.trace) if line == SUSPEND]
                partial.trace = run.trace[:cut[number] + 1] if number < run.wakes else run.trace
                partial.listener, partial.smm, partial.os, partial.index = run.listener, run.smm, run.os, run.index
                e = partial.evidence() if number < run.wakes else whole
                soak.on_wake(number, e)
            status = soak.finish(whole)
        return status, out.getvalue().splitlines()

    def test_each_wake_is_judged_once_as_it_ends(self):
        status, lines = self.soak(sound_run(3))
        self.assertEqual(status, 0, lines)
        self.assertEqual([line.split(" (")[0] for line in lines[:4]],
                         ["cold boot: ok", "wake 1: ok", "wake 2: ok", "wake 3: ok"])
        self.assertRegex(lines[-1], r"^soak: 3 of 3 wakes, 0 fault\(s\)")

    def test_a_bad_wake_is_a_fault_and_fails_the_soak(self):
        run = sound_run(3)
        start, _ = window_bounds(run.trace, 2)
        run.trace.insert(start + 1, FB)
        status, lines = self.soak(run)
        self.assertEqual(status, 1)
        self.assertRegex(lines[2], r"^wake 2: FAULT: 2 writes of 0xFB between its suspend and its wake marker")
        self.assertRegex(lines[3], r"^wake 3: ok")

    def test_a_bad_cold_boot_is_a_fault_and_fails_the_soak(self):
        # The cold boot has a line of its own, which the run's end does not judge again: it must refuse these.
        cold = f"[s3-trigger] cold boot: restore count 0, nonce fingerprint {FP}"
        cases = [
            ("page restore count 1", lambda run: replace_line(run.os, cold, cold.replace("count 0", "count 1"))),
            ("page with another nonce", lambda run: replace_line(run.os, cold, cold.replace(FP, "0x12345678"))),
            ("ready line with another fingerprint",
             lambda run: run.smm.__setitem__(0, run.smm[0].replace(FP, "0x0BADF00D"))),
            ("set up twice", lambda run: run.smm.insert(1, run.smm[0])),
        ]
        for what, how in cases:
            with self.subTest(what):
                run = sound_run(2)
                how(run)
                status, lines = self.soak(run)
                self.assertEqual(status, 1, lines)
                self.assertRegex(lines[0], r"^cold boot: FAULT: ")


if __name__ == "__main__":
    unittest.main()

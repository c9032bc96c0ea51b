# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Tools/interrupts.py: the first of SIGINT and SIGTERM that the kernel took is the one named, whatever order
Python runs the handlers in; two pending at once give one interruption; cleanup inside deferred() is never cut
short; once the command is ending a signal changes nothing."""
import os
import pathlib
import signal
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Tools"))

import interrupts  # noqa: E402


def reset():
    interrupts._State.first, interrupts._State.raised, interrupts._State.depth = None, False, 0


class Interrupts(unittest.TestCase):
    def setUp(self):
        reset()
        interrupts.install()
        self.addCleanup(reset)

    def test_the_signal_that_came_first_is_named(self):
        # Both landed before Python ran a handler: it runs SIGINT's first (the lower number); the wake-up pipe
        # holds them as they came.
        write_end = signal.set_wakeup_fd(-1)
        signal.set_wakeup_fd(write_end, warn_on_full_buffer=False)
        for arrived, handled, named in (([signal.SIGTERM, signal.SIGINT], signal.SIGINT, "SIGTERM"),
                                        ([signal.SIGINT, signal.SIGTERM], signal.SIGINT, "SIGINT"),
                                        ([], signal.SIGTERM, "SIGTERM")):
            with self.subTest(arrived=arrived):
                reset()
                os.write(write_end, bytes(arrived))
                with self.assertRaises(interrupts.Interrupted) as raised:
                    interrupts._on_signal(handled, None)
                self.assertEqual((raised.exception.signal_name, raised.exception.exit_status),
                                 (named, 128 + signal.Signals[named]))
                interrupts._on_signal(signal.SIGINT, None)  # a later one: nothing

    def test_two_pending_at_once_give_one_interruption_in_either_order(self):
        # Sent while the process cannot take them (blocked here, as on a loaded machine where it is not running):
        # the kernel keeps no order among pending signals and runs SIGTERM's handler first, so either order names
        # SIGTERM. The docs say so.
        for sent in ([signal.SIGINT, signal.SIGTERM], [signal.SIGTERM, signal.SIGINT]):
            with self.subTest(sent=[each.name for each in sent]):
                reset()
                signal.pthread_sigmask(signal.SIG_BLOCK, sent)
                for each in sent:
                    os.kill(os.getpid(), each)
                with self.assertRaises(interrupts.Interrupted) as raised:
                    signal.pthread_sigmask(signal.SIG_UNBLOCK, sent)
                    signal.pthread_sigmask(signal.SIG_BLOCK, [])  # a bytecode boundary for the handlers to run
                signal.pthread_sigmask(signal.SIG_BLOCK, [])  # the other handler runs too, and raises nothing
                self.assertEqual(raised.exception.signal_name, "SIGTERM")
                self.assertEqual(signal.sigpending(), set())

    def test_a_signal_during_cleanup_waits_for_its_end(self):
        done = []
        with self.assertRaises(interrupts.Interrupted) as raised:
            with interrupts.deferred():
                os.kill(os.getpid(), signal.SIGTERM)
                with interrupts.deferred():
                    os.kill(os.getpid(), signal.SIGINT)
                    done.append("inner")
                done.append("outer")  # the inner block's end does not raise: the outer one is still open
        self.assertEqual((done, raised.exception.signal_name), (["inner", "outer"], "SIGTERM"))
        os.kill(os.getpid(), signal.SIGTERM)  # after the first: nothing

    def test_an_error_in_cleanup_is_not_replaced(self):
        with self.assertRaises(ValueError):
            with interrupts.deferred():
                os.kill(os.getpid(), signal.SIGINT)
                raise ValueError("the cleanup's own error")
        self.assertEqual(interrupts.interrupted(), signal.SIGINT)

    def test_a_signal_once_the_command_ends_changes_nothing(self):
        # Python puts the default actions back as it shuts down: a signal then would end the process by itself,
        # not by the exit status the command gave. The program puts them back at once to show it.
        program = ("import os, signal, sys; sys.path.insert(0, sys.argv[1]); import interrupts; interrupts.install(); "
                   "interrupts.ignore_from_now(); signal.signal(signal.SIGTERM, signal.SIG_DFL); "
                   "os.kill(os.getpid(), signal.SIGTERM); print('ended by its status'); sys.exit(3)")
        run = subprocess.run([sys.executable, "-c", program, str(ROOT / "Tools")], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (3, "ended by its status\n", ""))


if __name__ == "__main__":
    unittest.main()

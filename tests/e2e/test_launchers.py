"""The shell started the way other launchers start programs: with SIGCHLD
ignored, or with the standard descriptors closed."""

import os
import sys
import unittest

import harness
from harness import SHELL, Session

# Sets up what a launcher leaves behind, then becomes the shell (same pid).
LAUNCHER = """
import os, signal, sys
mode, program = sys.argv[1], sys.argv[2]
if mode == "ignore-sigchld":
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
elif mode == "close-standard-descriptors":
    for fd in (0, 1, 2):
        os.close(fd)
os.execv(program, [program])
"""


def launched_as(mode):
    return [sys.executable, "-c", LAUNCHER, mode, SHELL]


def descriptors_of(pid):
    return {fd: os.readlink(f"/proc/{pid}/fd/{fd}") for fd in (0, 1, 2)}


def dead_service_stays_unreaped(test, s, run, report):
    # The service left a child to serve and exited: its id must stay reserved
    # (a zombie of the shell's) until the stop sequence reaps it.
    service = report["pid"]
    test.assertNotEqual(report["server"], service)
    harness.wait_until(lambda: not harness.alive(service), 10)
    stat = harness.proc_stat(service)
    test.assertIsNotNone(stat, "the dead service was reaped behind the shell's back")
    test.assertEqual(stat[0], "Z")


def standard_descriptors_are_null(test, s, run, report):
    test.assertEqual(descriptors_of(run.proc.pid), {0: "/dev/null", 1: "/dev/null",
                                                    2: "/dev/null"})
    test.assertTrue(report["stdin_inherited"], "the service's standard input is not /dev/null")


CASES = [
    dict(
        name="parent ignores SIGCHLD, service exits during the wait",
        mode="ignore-sigchld",
        env=dict(QUILM_FIXTURE_HAND_OVER="1"),
        check=dead_service_stays_unreaped,
    ),
    dict(
        name="standard descriptors 0-2 closed",
        mode="close-standard-descriptors",
        env=dict(QUILM_FIXTURE_STDIN="/dev/null"),
        check=standard_descriptors_are_null,
    ),
]


class OtherLaunchers(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case["name"]), Session() as s:
                run = s.start(s.env(**case["env"]), args=launched_as(case["mode"]))
                window = s.wait_window()
                self.assertIsNotNone(window, "no window titled QUILM")
                report = s.wait_loaded()
                self.assertIsNotNone(report, "the page never reported that it loaded")
                case["check"](self, s, run, report)

                status, _ = s.close_and_wait(run, window)
                self.assertEqual(status, 0, run.stderr)
                self.assertIsNone(harness.proc_stat(report["pid"]), "the service was not reaped")
                self.assertTrue(harness.wait_until(
                    lambda: not harness.group_members(report["pid"]), 1.0),
                    "a process of the service's group survived")
                self.assertFalse(harness.port_answers())


if __name__ == "__main__":
    unittest.main()

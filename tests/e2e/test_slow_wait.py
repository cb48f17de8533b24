"""A launched service that never answers is waited for in full: 120 probes,
250 ms apart, then the window opens anyway. Slow by nature (about 30 s each)."""

import time
import unittest

import harness
from harness import GRACE, Session

FULL_WAIT = 120 * 0.25


class FullWait(unittest.TestCase):
    def wait_in_full_then_stop(self, **fixture):
        with Session() as s:
            run = s.start(s.env(**fixture))
            report = s.wait_report()
            self.assertIsNotNone(report, "the service was not launched")
            window = s.wait_window(timeout=FULL_WAIT + 10)
            shown = time.monotonic()
            self.assertIsNotNone(window, "no window after the full wait")
            self.assertGreaterEqual(shown - report["created"], FULL_WAIT - 0.02)
            self.assertLess(shown - report["created"], FULL_WAIT + 5)
            self.assertEqual(window[2:], (1440, 900))
            service = report["pid"]
            status, took = s.close_and_wait(run, window)
            self.assertEqual(status, 0, run.stderr)
            self.assertGreaterEqual(took, GRACE)
            self.assertLess(took, GRACE + 1.0)
            self.assertIsNone(harness.proc_stat(service), "the service was not reaped")
            self.assertIsNone(s.report()["beacons"] or None, "a page loaded from nowhere")

    def test_service_that_never_listens(self):
        self.wait_in_full_then_stop(QUILM_FIXTURE_NEVER_LISTEN="1")

    def test_service_that_exits_during_the_wait(self):
        self.wait_in_full_then_stop(QUILM_FIXTURE_EXIT_EARLY="1")


if __name__ == "__main__":
    unittest.main()

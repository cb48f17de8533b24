"""The shell starts the service, shows its page, and stops its whole group on close."""

import os
import stat
import unittest

import harness
from harness import GRACE, Session

MASK = 0o027  # the shell's file-creation mask; the data directory gets 0750


class LaunchAndStop(unittest.TestCase):
    def test_launches_the_service_shows_its_page_and_stops_its_group(self):
        with Session() as s:
            run = s.start(
                umask=MASK,
                env=s.env(
                    # Inherited values that the shell must replace.
                    QUILM_DATA_DIR="/inherited/data",
                    QUILM_PYTHON="/inherited/python",
                    QUILM_CAD_PORT="1",
                    PYTHONNOUSERSITE="0",
                    QUILM_FIXTURE_IGNORE_TERM="1",
                    QUILM_FIXTURE_SPAWN_CHILD="1",
                )
            )
            window = s.wait_window()
            self.assertIsNotNone(window, "no window titled QUILM")
            self.assertEqual(window[2:], (1440, 900))

            report = s.wait_loaded()
            self.assertIsNotNone(report, "the page never reported that it loaded")
            self.assertEqual(report["argv"], [s.interpreter, "-m", "quilm_cad.service"])
            self.assertEqual(os.path.realpath(report["cwd"]), os.path.realpath(s.dev_root))
            env = report["environ"]
            self.assertEqual(env["QUILM_DATA_DIR"], s.data_dir)
            self.assertEqual(env["QUILM_PYTHON"], s.interpreter)
            self.assertEqual(env["QUILM_CAD_PORT"], "4193")
            self.assertEqual(env["PYTHONNOUSERSITE"], "1")
            self.assertEqual(env["HOME"], s.home, "the rest of the environment is inherited")
            for made in (s.data_home, s.data_dir):
                self.assertEqual(stat.S_IMODE(os.stat(made).st_mode), 0o777 & ~MASK, made)
            self.assertEqual(report["pgid"], report["pid"], "the service leads its own group")
            self.assertFalse(harness.sigpipe_ignored_at_exec(report))
            self.assertFalse(harness.sigpipe_blocked_at_exec(report))
            self.assertTrue(report["stdin_inherited"])
            self.assertEqual(report["descriptors"], {"1": "/dev/null", "2": "/dev/null"})
            self.assertEqual(report["beacons"][0]["text"], "http://127.0.0.1:4193/")

            # The service's page is a remote origin: the platform's bridge is
            # there, but no command is granted to it.
            bridged = s.wait_report(
                lambda r: any(b["kind"].startswith("bridge-") for b in r.get("beacons", [])))
            self.assertIsNotNone(bridged, "the page never reported its bridge call")
            answer = next(b for b in bridged["beacons"] if b["kind"].startswith("bridge-"))
            self.assertEqual((answer["kind"], answer["text"]),
                             ("bridge-rejected", "Command plugin:app|version not allowed by ACL"))

            service, grandchild = report["pid"], report["grandchild"]
            self.assertTrue(harness.alive(grandchild))
            status, took = s.close_and_wait(run, window)
            self.assertEqual(status, 0, run.stderr)
            self.assertGreaterEqual(took, GRACE, "exited before the grace period ended")
            self.assertLess(took, GRACE + 1.0)
            self.assertIsNone(harness.proc_stat(service), "the service was not reaped")
            # Killed with the group; it may still be on its way out.
            self.assertTrue(harness.wait_until(lambda: not harness.group_members(service), 1.0),
                            "a process of the service's group survived")
            self.assertFalse(harness.alive(grandchild))
            self.assertFalse(harness.port_answers())


class AlreadyRunning(unittest.TestCase):
    def test_a_service_already_answering_is_used_and_left_running(self):
        with Session() as s:
            theirs = os.path.join(s.root, "theirs.json")
            service = s.start_fixture(theirs)
            self.assertFalse(os.path.exists(s.data_dir))

            run = s.start()
            window = s.wait_window(timeout=15)
            self.assertIsNotNone(window)
            self.assertIsNotNone(s.wait_loaded(path=theirs), "the page did not load")
            self.assertIsNone(s.report(), "this shell launched a service of its own")
            self.assertTrue(os.path.isdir(s.data_dir), "the data directory was not created")

            status, _ = s.close_and_wait(run, window)
            self.assertEqual(status, 0, run.stderr)
            self.assertIsNone(service.poll(), "the other service was stopped")
            self.assertTrue(harness.port_answers())


if __name__ == "__main__":
    unittest.main()

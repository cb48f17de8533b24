"""The platform's run loop, seen from outside: event order and exit status."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import x11  # noqa: E402
import xvfb_run  # noqa: E402

LIFECYCLE_APP = os.environ["LIFECYCLE_APP"]
SHELL = os.environ["QUILM_SHELL"]
OOM_APP = os.environ["OOM_APP"]


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.xvfb, self.display = xvfb_run.start_xvfb()
        self.addCleanup(xvfb_run.stop, self.xvfb)
        self.x = x11.Display(self.display)
        self.addCleanup(self.x.close)  # before the server stops

    def test_setup_ready_then_exit_after_the_last_window_closes(self):
        env = dict(os.environ, DISPLAY=self.display)
        app = subprocess.Popen([LIFECYCLE_APP], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: app.poll() is None and app.kill())
        window = self.x.wait_for_window("lifecycle")
        self.assertIsNotNone(window, "the window never appeared")
        self.x.close_window(window[0])
        out, err = app.communicate(timeout=30)
        self.assertEqual(app.returncode, 0, err)
        self.assertEqual(err, "")
        self.assertEqual(out.split(), ["setup", "ready", "close-requested", "window-destroyed",
                                       "exit-requested", "exit"])


class StuckXServer(unittest.TestCase):
    def test_a_server_that_never_answers_fails_the_request_in_bounded_time(self):
        # A listening socket where a display's would be that accepts
        # connections and never answers them.
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        for number in range(7000 + os.getpid() % 1000, 9000):
            try:
                listener.bind(f"\0/tmp/.X11-unix/X{number}")
                break
            except OSError:
                continue
        else:
            self.skipTest("no free display number")
        listener.listen(8)
        started = time.monotonic()
        with self.assertRaises(x11.XTimeout):
            x11.Display(f":{number}", timeout=1.0)
        self.assertLess(time.monotonic() - started, 10)


class NoDisplay(unittest.TestCase):
    def test_the_shell_fails_before_any_setup(self):
        # A development root whose interpreter would leave a mark if run.
        root = self.enterContext(tempfile.TemporaryDirectory())
        marker = os.path.join(root, "launched")
        python = os.path.join(root, ".venv", "bin", "python")
        os.makedirs(os.path.dirname(python))
        with open(python, "w") as f:
            f.write(f"#!/bin/sh\ntouch {marker}\n")
        os.chmod(python, 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(QUILM_DEV_ROOT=root, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"))
        done = subprocess.run([SHELL], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 101)
        self.assertTrue(done.stderr.startswith("Failed to initialize gtk backend!: "), done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertFalse(os.path.exists(marker))
        self.assertFalse(os.path.exists(os.path.join(root, "data")))


class OutOfMemory(unittest.TestCase):
    def test_reports_the_size_and_aborts(self):
        done = subprocess.run([OOM_APP], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, -signal.SIGABRT)
        self.assertEqual(done.stderr, f"memory allocation of {1 << 60} bytes failed\n")
        self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()

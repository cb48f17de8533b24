"""The installed program finds its resources at ../lib/QUILM and runs the service from there."""

import os
import subprocess
import unittest

import harness
from harness import BUILD_DIR, Session


class InstalledLayout(unittest.TestCase):
    def test_installed_shell_runs_the_bundled_service(self):
        with Session() as s:
            prefix = os.path.join(s.root, "prefix")
            installed = subprocess.run(
                ["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                capture_output=True,
                text=True,
                timeout=120,
            )
            self.assertEqual(installed.returncode, 0, installed.stderr)
            program = os.path.join(prefix, "bin", "quilm-desktop")
            resources = os.path.join(prefix, "lib", "QUILM")
            self.assertTrue(os.access(program, os.X_OK))
            self.assertTrue(os.path.isdir(resources))
            self.assertEqual(os.listdir(os.path.join(prefix, "bin")), ["quilm-desktop"],
                             "the build tree's marker must not be installed")

            interpreter = os.path.join(resources, "app-runtime", "python", "bin", "python3")
            harness.make_service_dir(os.path.join(resources, "app"), interpreter)
            run = s.start(s.env(QUILM_DEV_ROOT=None), args=[program])
            window = s.wait_window()
            self.assertIsNotNone(window)
            report = s.wait_loaded()
            self.assertIsNotNone(report, "the page did not load")
            canonical = os.path.realpath(resources)
            self.assertEqual(
                report["argv"],
                [os.path.join(canonical, "app-runtime/python/bin/python3"), "-m",
                 "quilm_cad.service"],
            )
            self.assertEqual(report["cwd"], os.path.join(canonical, "app"))
            status, _ = s.close_and_wait(run, window)
            self.assertEqual(status, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()

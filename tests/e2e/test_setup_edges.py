"""Start-up edge cases: layout choice, data directory, probing and waiting."""

import os
import unittest

import harness
from harness import SHELL, Session

SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "
ENOENT = "No such file or directory (os error 2)"


def third_probe_answers(test, s, report):
    # Probes run at launch, +250 ms and +500 ms; the service listens 375 ms
    # after it was created, so the first connection it sees is the third probe.
    first = report["connections"][0]
    test.assertEqual(first["requests"], 0, "the first connection was not a bare probe")
    test.assertGreater(first["opened"], report["listening"])
    test.assertGreaterEqual(first["opened"] - report["created"], 0.47)
    test.assertLessEqual(first["opened"] - report["created"], 0.70)


def runs_in_its_venv(test, s, report):
    # The shell runs in s.root: "dev" is s.dev_root, and the service, which runs
    # in there, is handed the interpreter's absolute path.
    test.assertEqual(report["argv"], [s.interpreter, "-m", "quilm_cad.service"])
    test.assertEqual(report["environ"]["QUILM_PYTHON"], s.interpreter)
    test.assertEqual(report["executable"], s.interpreter)
    test.assertEqual(os.path.realpath(report["prefix"]), os.path.realpath(s.venv))
    test.assertTrue(report["importable"], "the venv's own module cannot be imported")
    test.assertEqual(os.path.realpath(report["cwd"]), os.path.realpath(s.dev_root))


def file_in_the_way(s):
    blocker = os.path.join(s.root, "blocker")
    with open(blocker, "w", encoding="ascii"):
        pass
    return os.path.join(blocker, "data")


CASES = [
    dict(
        name="empty development root: the launch cannot enter ''",
        env=lambda s: dict(QUILM_DEV_ROOT=""),
        status=101,
        stderr=SETUP_FAILED + "QUILM backend failed to start (.venv/bin/python): " + ENOENT,
        launched=False,
        window=False,
    ),
    dict(
        name="empty development root, port held by something that is not the service",
        env=lambda s: dict(QUILM_DEV_ROOT=""),
        before=lambda s: s.hold_port(),
        launched=False,
    ),
    dict(
        name="development root not UTF-8: installed layout (our build tree)",
        env=lambda s: dict(QUILM_DEV_ROOT=os.fsdecode(s.dev_root.encode() + b"\xff")),
        status=101,
        stderr=SETUP_FAILED
        + "QUILM backend failed to start ("
        + os.path.join(os.path.dirname(SHELL), "app-runtime/python/bin/python3")
        + "): "
        + ENOENT,
        launched=False,
        window=False,
    ),
    dict(
        name="development root with a trailing slash",
        env=lambda s: dict(QUILM_DEV_ROOT=s.dev_root + "/"),
        check=lambda t, s, r: (
            t.assertEqual(r["argv"][0], s.interpreter),
            t.assertEqual(r["environ"]["QUILM_PYTHON"], s.interpreter),
            t.assertEqual(os.path.realpath(r["cwd"]), os.path.realpath(s.dev_root)),
        ),
    ),
    dict(
        name="relative development root, from the shell's working directory, in its venv",
        before=lambda s: harness.make_venv(s.venv),
        env=lambda s: dict(QUILM_DEV_ROOT="dev", QUILM_FIXTURE_IMPORT=harness.VENV_MODULE),
        check=runs_in_its_venv,
    ),
    dict(
        name="relative XDG_DATA_HOME is ignored",
        env=lambda s: dict(XDG_DATA_HOME="relative/data"),
        check=lambda t, s, r: (
            t.assertEqual(
                r["environ"]["QUILM_DATA_DIR"],
                os.path.join(s.home, ".local/share", harness.IDENTIFIER),
            ),
            t.assertTrue(os.path.isdir(r["environ"]["QUILM_DATA_DIR"])),
            t.assertFalse(os.path.exists(os.path.join(s.root, "relative"))),
        ),
    ),
    dict(
        name="data home that cannot be created: not reported, path still handed over",
        env=lambda s: dict(XDG_DATA_HOME=file_in_the_way(s)),
        check=lambda t, s, r: (
            t.assertEqual(
                r["environ"]["QUILM_DATA_DIR"],
                os.path.join(s.root, "blocker", "data", harness.IDENTIFIER),
            ),
        ),
    ),
    dict(
        name="service answers at the third probe",
        env=lambda s: dict(QUILM_FIXTURE_DELAY_MS="375"),
        check=third_probe_answers,
    ),
]


class SetupEdgeCases(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case["name"]), Session() as s:
                if "before" in case:
                    case["before"](s)
                run = s.start(s.env(**case["env"](s)))
                if not case.get("window", True):
                    status = run.wait(30)
                    self.assertEqual(status, case["status"])
                    self.assertIn(case["stderr"], run.stderr)
                    self.assertEqual(s.windows(), [])
                    self.assertIsNone(s.report(), "a service was launched")
                    continue

                window = s.wait_window()
                self.assertIsNotNone(window, "no window")
                if case.get("launched", True):
                    report = s.wait_loaded()
                    self.assertIsNotNone(report, "the page did not load")
                    case["check"](self, s, report)
                else:
                    self.assertIsNone(s.report(), "a service was launched")
                status, _ = s.close_and_wait(run, window)
                self.assertEqual(status, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Start-up benchmark of the shell against a bare web-view program.

In one run, under a private X server and with the development service
already listening on 127.0.0.1:4193:
  - exec -> service page loaded (the page's own beacon reaching the service),
    for the shell and for bench/bare_webview, interleaved;
  - window closed -> process gone, for both (no service of their own to stop);
  - window closed -> process gone for a shell that launched the service itself
    (the stop sequence's 600 ms grace period included);
  - the readiness probe against a refused and a listening port (probe_bench).
Prints each median and the ratio shell/bare.

    startup_bench.py --shell build/desktop/quilm-desktop \\
        --bare build/bench/bare_webview --probe build/bench/probe_bench [--runs 15]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e")
)
import harness  # noqa: E402

URL = "http://127.0.0.1:4193/"


def beacons(session, path):
    report = session.report(path) or {}
    return [b for b in report.get("beacons", []) if b.get("kind") == "loaded"]


def one_run(session, args, title, report_path, env):
    """(exec -> page loaded, close -> process gone) in seconds."""
    seen = len(beacons(session, report_path))
    started = time.monotonic()
    proc = subprocess.Popen(
        args, env=env, cwd=session.root, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
    )
    try:
        loaded = harness.wait_until(
            lambda: (new := beacons(session, report_path)[seen:]) and new[0], 60, interval=0.002
        )
        if not loaded:
            raise RuntimeError(f"{args[0]}: the page never loaded")
        window = session.wait_window(title, timeout=30)
        if not window:
            raise RuntimeError(f"{args[0]}: no window titled {title!r}")
        time.sleep(0.5)  # let the page settle, as a person would before closing
        closed = time.monotonic()
        session.close(window)
        proc.wait(30)
        gone = time.monotonic()
        return loaded["at"] - started, gone - closed
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def median_ms(values):
    return statistics.median(values) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=15)
    options = parser.parse_args()
    for name in ("shell", "bare", "probe"):
        setattr(options, name, os.path.abspath(getattr(options, name)))

    figures = {}
    with harness.Session() as s:
        # The service is already up: neither program starts anything.
        service_report = os.path.join(s.root, "service.json")
        service = s.start_fixture(service_report)
        env = s.env()
        shell_load, shell_close, bare_load, bare_close = [], [], [], []
        one_run(s, [options.shell], "QUILM", service_report, env)  # warm the caches
        one_run(s, [options.bare, URL], "bare", service_report, env)
        for _ in range(options.runs):
            load, close = one_run(s, [options.shell], "QUILM", service_report, env)
            shell_load.append(load)
            shell_close.append(close)
            load, close = one_run(s, [options.bare, URL], "bare", service_report, env)
            bare_load.append(load)
            bare_close.append(close)
        harness.kill_group(service.pid)
        service.wait()
        harness.wait_until(lambda: not harness.port_answers(), 10)

        # The shell launches the service itself and stops it on close.
        launched_close = []
        for run in range(max(3, options.runs // 3)):
            report = os.path.join(s.root, f"launched-{run}.json")
            _, close = one_run(s, [options.shell], "QUILM", report,
                               s.env(QUILM_FIXTURE_REPORT=report))
            launched_close.append(close)

    probe = subprocess.run([options.probe], capture_output=True, text=True, check=True)
    for line in probe.stdout.split("\n"):
        if line.strip():
            name, value = line.split()
            figures[name] = float(value)

    print(f"runs: {options.runs} (interleaved), launched-service runs: {len(launched_close)}")
    print(f"exec -> page loaded, shell:          {median_ms(shell_load):8.1f} ms")
    print(f"exec -> page loaded, bare web view:  {median_ms(bare_load):8.1f} ms")
    print(f"ratio shell/bare:                    {median_ms(shell_load) / median_ms(bare_load):8.3f}")
    print(f"close -> gone, shell (service up):   {median_ms(shell_close):8.1f} ms")
    print(f"close -> gone, bare web view:        {median_ms(bare_close):8.1f} ms")
    print(f"close -> gone, shell (own service):  {median_ms(launched_close):8.1f} ms")
    print(f"probe, refused port:                 {figures['probe_refused_us']:8.1f} us")
    print(f"probe, listening port:               {figures['probe_listening_us']:8.1f} us")
    return 0


if __name__ == "__main__":
    sys.exit(main())

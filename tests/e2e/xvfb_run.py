#!/usr/bin/env python3
"""Runs one command against a private X server.

Starts Xvfb on a free display number, points DISPLAY at it, gives the command
fresh HOME and XDG_DATA_HOME directories, and tears everything down afterwards,
whatever the command did. Exit status is the command's.

    xvfb_run.py [--keep-env] -- COMMAND [ARGS...]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


def free_display():
    for number in range(100, 400):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(
            f"/tmp/.X11-unix/X{number}"
        ):
            return number
    raise RuntimeError("no free X display number")


def start_xvfb():
    """Returns (process, display) once the server accepts clients."""
    for _ in range(10):
        number = free_display()
        proc = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                break  # lost a race for the number: try another
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return proc, f":{number}"
            time.sleep(0.05)
        stop(proc)
    raise RuntimeError("Xvfb did not start")


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1 :]
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="xvfb-home-")
    try:
        env = dict(os.environ)
        env.update(
            DISPLAY=display,
            HOME=home,
            XDG_DATA_HOME=os.path.join(home, "data"),
            XDG_CONFIG_HOME=os.path.join(home, "config"),
            XDG_CACHE_HOME=os.path.join(home, "cache"),
            XDG_RUNTIME_DIR=home,
        )
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return subprocess.call(command, env=env)
    finally:
        stop(xvfb)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

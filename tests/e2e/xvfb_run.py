#!/usr/bin/env python3
"""Runs one command against a private X server.

Starts Xvfb on a free display number, points DISPLAY at it, gives the command
fresh HOME and XDG_DATA_HOME directories, and tears everything down afterwards,
whatever the command did. Exit status is the command's.

    xvfb_run.py [--keep-env] -- COMMAND [ARGS...]
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# How long a starting server may take to report its display number.
START_TIMEOUT = 30.0


def start_xvfb():
    """Returns (process, display) once the server accepts clients.

    The server picks a free display number itself and reports it on a pipe
    only once it is listening, so parallel runs never share a server.
    """
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        pass_fds=(write_fd,),
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as reported:
        number = _read_line(reported, START_TIMEOUT)
    if not number:
        stop(proc)
        raise RuntimeError("Xvfb did not start")
    return proc, f":{number}"


def _read_line(stream, timeout):
    """One stripped line of `stream`, or "" when none comes within `timeout` seconds."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([stream], [], [], remaining)[0]:
            return ""
        chunk = os.read(stream.fileno(), 64)
        if not chunk:
            break
        line += chunk
    return line.decode("ascii", "replace").strip()


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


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

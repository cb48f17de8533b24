"""Running the real shell end to end under a private X server.

A Session gives one test a fresh X display, home and data directories, a
development root whose interpreter runs the repository's development service
(which doubles as the fixture), and cleans every process up afterwards.

The ctest registration passes QUILM_SHELL (the built executable) and
QUILM_BUILD_DIR (the build tree, for installing it).
"""

import contextlib
import ctypes
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402
import xvfb_run  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEV_SERVICE = os.path.join(REPO, "dev", "quilm_cad")
SHELL = os.environ.get("QUILM_SHELL", os.path.join(REPO, "build", "desktop", "quilm-desktop"))
BUILD_DIR = os.environ.get("QUILM_BUILD_DIR", os.path.join(REPO, "build"))
PORT = 4193
GRACE = 0.6
IDENTIFIER = "io.quilm.desktop"
SIGPIPE_BIT = 1 << (signal.SIGPIPE - 1)

# An interpreter stand-in: records the signal state it was started with (the
# real interpreter ignores SIGPIPE itself, hiding what it inherited), then
# becomes the real interpreter under the same name.
INTERPRETER_WRAPPER = """#!/bin/bash
while read -r key value; do
  case $key in SigIgn:|SigBlk:) export "QUILM_FIXTURE_EXEC_${{key%:}}=$value";; esac
done < /proc/$$/status
exec -a "$0" {python} "$@"
"""


def install_interpreter(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(INTERPRETER_WRAPPER.format(python=sys.executable))
    os.chmod(path, 0o755)


VENV_MODULE = "quilm_e2e_venv_marker"


def make_venv(venv):
    """A real virtual environment in place of the interpreter stand-in, with a
    module of its own in its site-packages (named VENV_MODULE)."""
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", venv], check=True,
                   stdout=subprocess.DEVNULL)
    (site,) = glob.glob(os.path.join(venv, "lib", "python*", "site-packages"))
    with open(os.path.join(site, VENV_MODULE + ".py"), "w", encoding="utf-8") as out:
        out.write("")


def make_service_dir(path, interpreter):
    """A directory that runs the development service as `interpreter -m quilm_cad.service`."""
    os.makedirs(path, exist_ok=True)
    os.symlink(DEV_SERVICE, os.path.join(path, "quilm_cad"))
    install_interpreter(interpreter)


# --- processes -------------------------------------------------------------


def become_subreaper():
    """Orphans of the processes under test become ours, so we can reap them."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def proc_stat(pid):
    """(state, pgid) of a process, or None when it no longer exists."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return fields[0], int(fields[2])


def alive(pid):
    stat = proc_stat(pid)
    return stat is not None and stat[0] not in ("Z", "X")


def group_members(pgid):
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))
            if stat and stat[1] == pgid and stat[0] not in ("Z", "X"):
                members.append(int(entry))
    return members


def tagged_processes(tag):
    """Processes whose environment carries `tag` (a "NAME=value" text)."""
    needle = tag.encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if needle in environ.read() + b"\0":
                    found.append(int(entry))
        except OSError:
            pass
    return found


def kill_group(pgid):
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(pgid, signal.SIGKILL)


def describe_hang(pid):
    """Where a process that should have ended is stuck, on standard error."""
    print(f"--- process {pid} did not end; its threads:", file=sys.stderr)
    subprocess.run(
        ["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
        stdout=sys.stderr, stderr=subprocess.DEVNULL, check=False, timeout=60,
    )


def wait_until(predicate, timeout, interval=0.05):
    """Polls `predicate` until it returns something true; returns it, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def port_answers(port=PORT):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.4)
        return probe.connect_ex(("127.0.0.1", port)) == 0


# --- X server ----------------------------------------------------------------


def display_answers(display):
    """Whether a client can talk to the server; one that keeps it waiting does not."""
    try:
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=False,
                              timeout=x11.REQUEST_TIMEOUT).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def start_display():
    """A private X server that accepts clients: (process, display).

    Its socket can appear before it accepts connections, and a server that lost
    the race for a display number is still running for a moment while another
    program's server owns that number: only a server that answers and is still
    ours will do."""
    for _ in range(5):
        xvfb, display = xvfb_run.start_xvfb()
        if wait_until(lambda: display_answers(display), 10) and xvfb.poll() is None:
            return xvfb, display
        xvfb_run.stop(xvfb)
    raise RuntimeError("no private X server")


# --- one run of the shell --------------------------------------------------


class Run:
    """One started shell process; its output is collected as it comes."""

    def __init__(self, args, env, cwd, stdin, umask=-1):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            args,
            env=env,
            cwd=cwd,
            stdin=stdin,
            umask=umask,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        self._out, self._err = [], []
        # The web view's helper processes inherit the pipes and may close them
        # after the shell has gone: read in the background, time the exit itself.
        self._readers = [
            threading.Thread(target=self._drain, args=(pipe, into), daemon=True)
            for pipe, into in ((self.proc.stdout, self._out), (self.proc.stderr, self._err))
        ]
        for reader in self._readers:
            reader.start()
        self.ended = None

    @staticmethod
    def _drain(pipe, into):
        for chunk in iter(lambda: pipe.read1(65536), b""):
            into.append(chunk)

    def wait(self, timeout):
        """Exit status once the process ends (raises TimeoutExpired)."""
        if self.ended is None:
            self.proc.wait(timeout)
            self.ended = time.monotonic()
            for reader, pipe in zip(self._readers, (self.proc.stdout, self.proc.stderr)):
                reader.join(10)
                # A reader still blocked holds the pipe's lock: closing would hang.
                if not reader.is_alive():
                    pipe.close()
        return self.proc.returncode

    @property
    def stdout(self):
        return b"".join(self._out).decode("utf-8", "replace")

    @property
    def stderr(self):
        return b"".join(self._err).decode("utf-8", "replace")

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            kill_group(self.proc.pid)
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.wait(10)


class Session:
    """Everything one test needs; a context manager that leaves nothing behind."""

    def __init__(self):
        self.runs = []
        self.cleanups = []

    def __enter__(self):
        become_subreaper()
        wait_until(lambda: not port_answers(), 60)  # another test run may still hold it
        self.root = tempfile.mkdtemp(prefix="quilm-e2e-")
        self.tag = f"QUILM_TEST_SESSION={self.root}"
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        os.makedirs(self.home)
        self.dev_root = os.path.join(self.root, "dev")
        self.venv = os.path.join(self.dev_root, ".venv")
        self.interpreter = os.path.join(self.venv, "bin", "python")
        make_service_dir(self.dev_root, self.interpreter)
        self.report_path = os.path.join(self.root, "report.json")
        self.stdin_path = os.path.join(self.root, "stdin")
        with open(self.stdin_path, "w", encoding="ascii") as stdin:
            stdin.write("not read\n")
        self.xvfb, self.display = start_display()
        try:
            self.x = x11.Display(self.display)
        except Exception:
            xvfb_run.stop(self.xvfb)
            raise
        return self

    def __exit__(self, *exc):
        for cleanup in reversed(self.cleanups):
            with contextlib.suppress(Exception):
                cleanup()
        # Whatever the runs started, in whatever group it ended up, first: it
        # may hold their output pipes open.
        for pid in tagged_processes(self.tag):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        for run in self.runs:
            run.kill()
        time.sleep(0.05)
        reap_orphans()
        self.x.close()
        xvfb_run.stop(self.xvfb)
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    @property
    def data_dir(self):
        return os.path.join(self.data_home, IDENTIFIER)

    def env(self, **changes):
        """The shell's environment: private display and homes, the development
        root, the fixture's report; `changes` set (None removes)."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QUILM_", "APPDIR"))}
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update(
            DISPLAY=self.display,
            HOME=self.home,
            XDG_DATA_HOME=self.data_home,
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            XDG_RUNTIME_DIR=self.root,
            QUILM_DEV_ROOT=self.dev_root,
            QUILM_FIXTURE_REPORT=self.report_path,
            QUILM_FIXTURE_STDIN=self.stdin_path,
            PYTHONDONTWRITEBYTECODE="1",
            QUILM_TEST_SESSION=self.root,
        )
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, env=None, args=None, cwd=None, umask=-1):
        with open(self.stdin_path, "rb") as stdin:
            run = Run(args or [SHELL], env or self.env(), cwd or self.root, stdin, umask)
        self.runs.append(run)
        return run

    def report(self, path=None):
        try:
            with open(path or self.report_path, encoding="utf-8") as report:
                return json.load(report)
        except (FileNotFoundError, ValueError):
            return None

    def wait_report(self, predicate=lambda report: True, timeout=20, path=None):
        return wait_until(lambda: (r := self.report(path)) and predicate(r) and r, timeout)

    def wait_loaded(self, timeout=30, path=None):
        """The fixture's report once its page has told it that it loaded."""
        return self.wait_report(
            lambda r: any(b.get("kind") == "loaded" for b in r.get("beacons", [])), timeout, path
        )

    def windows(self, title="QUILM"):
        """Top-level windows with this title: [(id, title, width, height)]."""
        return [w for w in self.x.top_level_windows() if w[1] == title]

    def wait_window(self, title="QUILM", timeout=30):
        return self.x.wait_for_window(title, timeout)

    def close(self, window):
        self.x.close_window(window[0])

    def close_and_wait(self, run, window, timeout=30):
        """Closes the window; returns (exit status, seconds from close to exit)."""
        closed = time.monotonic()
        self.close(window)
        try:
            status = run.wait(timeout)
        except subprocess.TimeoutExpired:
            describe_hang(run.proc.pid)
            raise
        return status, run.ended - closed

    def start_fixture(self, report_path, **env):
        """The development service started by the test itself, on the real port."""
        service_env = self.env(QUILM_FIXTURE_REPORT=report_path, QUILM_CAD_PORT=str(PORT), **env)
        proc = subprocess.Popen(
            [self.interpreter, "-m", "quilm_cad.service"],
            cwd=self.dev_root,
            env=service_env,
            stdin=subprocess.DEVNULL,
            start_new_session=True,
        )

        def stop():
            kill_group(proc.pid)
            proc.wait(10)

        self.cleanups.append(stop)
        listening = wait_until(
            lambda: proc.poll() is not None or ("listening" in (self.report(report_path) or {})), 20
        )
        if not listening or proc.poll() is not None:
            raise RuntimeError("the fixture service did not start listening")
        return proc

    def hold_port(self):
        """Something on the port that is not the service: it accepts and never answers."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", PORT))
        listener.listen(64)
        self.cleanups.append(listener.close)
        return listener


def sigpipe_ignored_at_exec(report):
    return bool(int(report["environ"]["QUILM_FIXTURE_EXEC_SigIgn"], 16) & SIGPIPE_BIT)


def sigpipe_blocked_at_exec(report):
    return bool(int(report["environ"]["QUILM_FIXTURE_EXEC_SigBlk"], 16) & SIGPIPE_BIT)

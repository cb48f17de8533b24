"""Development stand-in for the QUILM CAD service.

Serves a small landing page on 127.0.0.1:$QUILM_CAD_PORT, standard library
only. Run by the desktop shell as `<python> -m quilm_cad.service` from the
development root.

The same program is the shell's test fixture. Switches, read from the
environment (the shell hands its own environment on):

  QUILM_FIXTURE_REPORT=<file>   keep a JSON report of what the service was given
                                and what reached it (rewritten on every change)
  QUILM_FIXTURE_STDIN=<path>    report whether standard input is that file
  QUILM_FIXTURE_DELAY_MS=<n>    start listening n milliseconds after the process was created
  QUILM_FIXTURE_NEVER_LISTEN=1  never listen (stay alive until signalled)
  QUILM_FIXTURE_EXIT_EARLY=1    exit at once, without listening
  QUILM_FIXTURE_IGNORE_TERM=1   ignore SIGTERM
  QUILM_FIXTURE_SPAWN_CHILD=1   start a process in this group that ignores SIGTERM
  QUILM_FIXTURE_IMPORT=<module> report whether that module can be imported
  QUILM_FIXTURE_HAND_OVER=1     leave the serving to a child in this group and exit
"""

import http.server
import importlib.util
import json
import os
import signal
import subprocess
import sys
import threading
import time

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>QUILM</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; }
  body { display: flex; align-items: center; justify-content: center;
         background: #2f7fb0; color: #fff; }
  main { text-align: center; }
  h1 { font-size: 4rem; margin: 0 0 .5rem; letter-spacing: .2rem; }
  p { margin: .25rem; opacity: .85; }
</style>
</head>
<body>
<main>
  <h1>QUILM</h1>
  <p>Parametric CAD &mdash; development service</p>
  <p id="status">Connected to the local CAD service.</p>
</main>
<script>
  function beacon(kind, text) {
    return fetch("/beacon", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ kind: kind, text: String(text) }),
    }).catch(function () {});
  }
  function describe(value) {
    if (typeof value === "string") return value;
    if (value && typeof value.message === "string") return value.message;
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  window.addEventListener("load", function () {
    beacon("loaded", location.href);
    if (window.__bridge && typeof window.__bridge.invoke === "function") {
      try {
        Promise.resolve(window.__bridge.invoke("plugin:app|version")).then(
          function (result) { beacon("bridge-resolved", describe(result)); },
          function (error) { beacon("bridge-rejected", describe(error)); });
      } catch (error) {
        beacon("bridge-threw", describe(error));
      }
    }
  });
</script>
</body>
</html>
"""


def flag(name):
    return os.environ.get(name, "") not in ("", "0")


class Report:
    """What the service was started with and what reached it, kept on disk."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.data = {}

    def update(self, **values):
        with self.lock:
            self.data.update(values)
            self._write()

    def append(self, key, value):
        with self.lock:
            self.data.setdefault(key, []).append(value)
            self._write()

    def _write(self):
        if not self.path:
            return
        temporary = f"{self.path}.{os.getpid()}.tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(self.data, out, indent=1)
        os.replace(temporary, self.path)


def signal_masks():
    """SigIgn/SigBlk of this process, as hexadecimal text."""
    masks = {}
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("SigIgn", "SigBlk"):
                masks[key] = value.strip()
    return masks


def stdin_is(path):
    if not path:
        return None
    try:
        mine, theirs = os.fstat(0), os.stat(path)
    except OSError:
        return False
    return (mine.st_dev, mine.st_ino) == (theirs.st_dev, theirs.st_ino)


def start_stubborn_child():
    """A process in our group that survives SIGTERM; returns its pid once it does."""
    read_end, write_end = os.pipe()
    code = (
        "import os, signal, time\n"
        "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
        f"os.write({write_end}, b'r')\n"
        "while True: time.sleep(3600)\n"
    )
    child = subprocess.Popen(
        [sys.executable, "-c", code],
        stdin=subprocess.DEVNULL,
        pass_fds=(write_end,),
    )
    os.close(write_end)
    os.read(read_end, 1)
    os.close(read_end)
    return child.pid


def descriptor_targets():
    """Where standard output and standard error point."""
    targets = {}
    for fd in (1, 2):
        try:
            targets[str(fd)] = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            targets[str(fd)] = None
    return targets


def importable(name):
    if not name:
        return None
    try:
        return importlib.util.find_spec(name) is not None
    except (ImportError, ValueError):
        return False


def creation_time():
    """When this process was created, on the time.monotonic() clock (10 ms steps)."""
    with open("/proc/self/stat", encoding="ascii", errors="replace") as stat:
        ticks = int(stat.read().rsplit(")", 1)[1].split()[19])
    age = time.clock_gettime(time.CLOCK_BOOTTIME) - ticks / os.sysconf("SC_CLK_TCK")
    return time.monotonic() - age


def startup_report():
    return {
        "pid": os.getpid(),
        "pgid": os.getpgid(0),
        "argv": list(getattr(sys, "orig_argv", sys.argv)),
        "executable": sys.executable,
        "prefix": sys.prefix,
        "importable": importable(os.environ.get("QUILM_FIXTURE_IMPORT")),
        "descriptors": descriptor_targets(),
        "cwd": os.getcwd(),
        "environ": dict(os.environ),
        "signals": signal_masks(),
        "stdin_inherited": stdin_is(os.environ.get("QUILM_FIXTURE_STDIN")),
        "created": creation_time(),
        "started": time.monotonic(),
        "connections": [],
        "requests": [],
        "beacons": [],
    }


def make_handler(report):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            super().setup()
            self.requests_seen = 0
            self.opened = time.monotonic()

        def finish(self):
            super().finish()
            report.append(
                "connections",
                {"opened": self.opened, "requests": self.requests_seen},
            )

        def log_message(self, *args):
            pass

        def send_body(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.requests_seen += 1
            report.append("requests", {"method": "GET", "path": self.path, "at": time.monotonic()})
            if self.path == "/":
                self.send_body(200, "text/html; charset=utf-8", PAGE.encode())
            else:
                self.send_body(404, "text/plain; charset=utf-8", b"not found\n")

        def do_POST(self):
            self.requests_seen += 1
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            report.append("requests", {"method": "POST", "path": self.path, "at": time.monotonic()})
            if self.path != "/beacon":
                self.send_body(404, "text/plain; charset=utf-8", b"not found\n")
                return
            try:
                message = json.loads(body or b"{}")
            except ValueError:
                message = {"kind": "malformed", "text": body.decode("utf-8", "replace")}
            message["at"] = time.monotonic()
            report.append("beacons", message)
            self.send_body(204, "text/plain", b"")

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    report = Report(os.environ.get("QUILM_FIXTURE_REPORT"))
    report.update(**startup_report())

    if flag("QUILM_FIXTURE_IGNORE_TERM"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if flag("QUILM_FIXTURE_SPAWN_CHILD"):
        report.update(grandchild=start_stubborn_child())
    if flag("QUILM_FIXTURE_EXIT_EARLY"):
        report.update(exited=time.monotonic())
        return 0
    if flag("QUILM_FIXTURE_NEVER_LISTEN"):
        while True:
            time.sleep(3600)
    if flag("QUILM_FIXTURE_HAND_OVER") and os.fork() != 0:
        os._exit(0)
    delay_ms = int(os.environ.get("QUILM_FIXTURE_DELAY_MS") or 0)
    listen_at = report.data["created"] + delay_ms / 1000
    time.sleep(max(0.0, listen_at - time.monotonic()))

    port = int(os.environ.get("QUILM_CAD_PORT") or 4193)
    server = Server(("127.0.0.1", port), make_handler(report))
    report.update(listening=time.monotonic(), port=port, server=os.getpid())
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())

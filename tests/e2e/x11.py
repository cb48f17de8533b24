"""Finding and closing top-level windows on an X display, as a user would.

Uses libX11 through ctypes, so the tests need no X bindings of their own and
no window manager: closing sends the WM_DELETE_WINDOW client message that a
window manager sends when the user clicks the close button.
"""

import ctypes
import ctypes.util
import re
import subprocess
import time

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


def top_level_windows(display):
    """[(window id, title, width, height)] of the root's mapped children."""
    out = subprocess.run(
        ["xwininfo", "-display", display, "-root", "-children"],
        capture_output=True, text=True, check=False,
    ).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r'\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+', line)
        if m:
            found.append((int(m.group(1), 16), m.group(2), int(m.group(3)), int(m.group(4))))
    return found


def wait_for_window(display, title, timeout=30.0):
    """The first top-level window titled `title`, or None after `timeout`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in top_level_windows(display):
            if window[1] == title:
                return window
        time.sleep(0.05)
    return None


def close_window(display, window_id):
    """Asks the window to close with WM_DELETE_WINDOW."""
    dpy = _x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window_id
        event.client.message_type = _x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        _x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
        _x11.XFlush(dpy)
    finally:
        _x11.XCloseDisplay(dpy)

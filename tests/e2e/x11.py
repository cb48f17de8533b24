"""Finding and closing top-level windows on an X display, as a user would.

Uses libX11 through ctypes over one connection held for the test, so the tests
need no X bindings or tools of their own and no window manager: closing sends
the WM_DELETE_WINDOW client message that a window manager sends when the user
clicks the close button.

Xlib waits for the server's replies without a limit, so every request runs on
the connection's own thread and is waited for at most a bounded time: a server
that stops answering fails the test with XTimeout instead of hanging it.
"""

import ctypes
import ctypes.util
import queue
import threading
import time

# How long one request may wait for the server, however loaded the machine.
REQUEST_TIMEOUT = 10.0

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint),
]
_x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_x11.XGetGeometry.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
    ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]

# A window can go between listing it and asking about it: such errors are
# expected, and Xlib's default handler would end the whole test process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)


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


class XTimeout(RuntimeError):
    """The X server did not answer a request in time."""


class _Worker:
    """A daemon thread that runs calls one at a time (Xlib is not shared
    between threads); a call that never returns only holds that thread."""

    def __init__(self):
        self._calls = queue.Queue()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            call = self._calls.get()
            if call is None:
                return
            function, args, done = call
            try:
                done.put((True, function(*args)))
            except Exception as error:  # handed to the caller
                done.put((False, error))

    def call(self, timeout, function, *args):
        done = queue.Queue(maxsize=1)
        self._calls.put((function, args, done))
        try:
            ok, value = done.get(timeout=timeout)
        except queue.Empty:
            raise XTimeout(f"no answer from the X server within {timeout} s") from None
        if not ok:
            raise value
        return value

    def stop(self):
        self._calls.put(None)


def _window_name(dpy, window):
    name = ctypes.c_char_p()
    if not _x11.XFetchName(dpy, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode("utf-8", "replace")
    _x11.XFree(name)
    return text


def _window_size(dpy, window):
    root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not _x11.XGetGeometry(dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                             ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                             ctypes.byref(depth)):
        return None
    return width.value, height.value


def _named_children_of_root(dpy):
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not _x11.XQueryTree(dpy, _x11.XDefaultRootWindow(dpy), ctypes.byref(root),
                           ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return []
    try:
        windows = [children[i] for i in range(count.value)]
    finally:
        if children:
            _x11.XFree(children)
    found = []
    for window in windows:
        name, size = _window_name(dpy, window), _window_size(dpy, window)
        if name is not None and size is not None:
            found.append((window, name, *size))
    return found


def _send_delete_window(dpy, window_id):
    event = _Event()
    event.client.type = _CLIENT_MESSAGE
    event.client.window = window_id
    event.client.message_type = _x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = _x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    _x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
    _x11.XFlush(dpy)


class Display:
    """One connection to an X display, for the length of a test; a context
    manager. Close it before the server goes."""

    def __init__(self, name, timeout=REQUEST_TIMEOUT):
        self.name = name
        self._timeout = timeout
        self._stuck = False
        self._worker = _Worker()
        self._dpy = None
        try:
            self._dpy = self._request(_x11.XOpenDisplay, name.encode())
        finally:
            if not self._dpy:
                self._worker.stop()
        if not self._dpy:
            raise RuntimeError(f"cannot open display {name}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _request(self, function, *args):
        if self._stuck:
            raise XTimeout(f"the X server of {self.name} stopped answering earlier")
        try:
            return self._worker.call(self._timeout, function, *args)
        except XTimeout:
            self._stuck = True
            raise

    def close(self):
        if self._dpy is None:
            return
        dpy, self._dpy = self._dpy, None
        try:
            if not self._stuck:
                self._request(_x11.XCloseDisplay, dpy)
        except XTimeout:
            pass  # the worker stays blocked; the process's end takes it
        finally:
            self._worker.stop()

    def top_level_windows(self):
        """[(window id, title, width, height)] of the root's children that have a title."""
        return self._request(_named_children_of_root, self._dpy)

    def wait_for_window(self, title, timeout=30.0):
        """The first top-level window titled `title`, or None after `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.top_level_windows():
                if window[1] == title:
                    return window
            time.sleep(0.05)
        return None

    def close_window(self, window_id):
        """Asks the window to close with WM_DELETE_WINDOW."""
        self._request(_send_delete_window, self._dpy, window_id)

"""The X server for tools/measure_desktop.py, through Xlib, XTest and DAMAGE by ctypes: a user's
keyboard, a target application that receives the paste and fetches its text, and the mapping and
first drawing of the program's windows."""
import ctypes
import select
import sys
import threading
import time

X = ctypes.cdll.LoadLibrary("libX11.so.6")
XTST = ctypes.cdll.LoadLibrary("libXtst.so.6")
XDAMAGE = ctypes.cdll.LoadLibrary("libXdamage.so.1")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [
    ctypes.c_ulong] * 2
X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
X.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
X.XStringToKeysym.restype = ctypes.c_ulong
X.XStringToKeysym.argtypes = [ctypes.c_char_p]
X.XKeysymToKeycode.restype = ctypes.c_ubyte
X.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XSetErrorHandler.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
X.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XDAMAGE.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
XDAMAGE.XDamageCreate.restype = ctypes.c_ulong
XDAMAGE.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
XDAMAGE.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

KEY_PRESS, CREATE_NOTIFY, MAP_NOTIFY, SELECTION_NOTIFY = 2, 16, 19, 31
KEY_PRESS_MASK, SUBSTRUCTURE_NOTIFY_MASK = 1 << 0, 1 << 19
# An event for every drawing into a window, with its rectangle.
DAMAGE_REPORT_RAW_RECTANGLES = 0
# The type of a damage event: the first of the extension's event numbers.
DAMAGE_NOTIFY = "damage"
CONTROL_MASK = 1 << 2
# Windows of the program vanish while we ask about them (menus, the panel): ignore those errors.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


def now():
    return time.monotonic()


def read_event(dpy, event, deadline):
    """Reads the connection's next event into event; False when none came by the deadline."""
    while not X.XPending(dpy):
        left = deadline - now()
        if left <= 0:
            return False
        select.select([X.XConnectionNumber(dpy)], [], [], min(left, 0.05))
    X.XNextEvent(dpy, event)
    return True


class Desktop:
    """The X server as a user's keyboard and a target application that receives the paste."""

    def __init__(self):
        self.dpy = X.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("measure: no X display")
        X.XSetErrorHandler(ERROR_HANDLER)
        self.root = X.XDefaultRootWindow(self.dpy)
        X.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        # While a start is timed, every new top-level window is watched for drawing from its
        # creation on, so that the first frame after a map is seen however soon it follows.
        self.watching_frames = False
        self.damage_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not XDAMAGE.XDamageQueryExtension(self.dpy, ctypes.byref(self.damage_base), ctypes.byref(error_base)):
            sys.exit("measure: the X server has no DAMAGE extension")
        self.damages = {}
        self.utf8 = X.XInternAtom(self.dpy, b"UTF8_STRING", 0)
        self.clipboard = X.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        self.pasted_text = X.XInternAtom(self.dpy, b"MEASURE_PASTED", 0)
        self.target = X.XCreateSimpleWindow(self.dpy, self.root, 700, 0, 300, 200, 0, 0, 0xFFFFFF)
        X.XStoreName(self.dpy, self.target, b"measure-target")
        X.XSelectInput(self.dpy, self.target, KEY_PRESS_MASK)
        X.XMapWindow(self.dpy, self.target)
        self.wait_for(lambda e: e[0] == MAP_NOTIFY and e[1] == self.target, 10)
        self.alt = X.XKeysymToKeycode(self.dpy, X.XStringToKeysym(b"Alt_L"))
        self.space = X.XKeysymToKeycode(self.dpy, X.XStringToKeysym(b"space"))
        self.v = X.XKeysymToKeycode(self.dpy, X.XStringToKeysym(b"v"))

    def next_event(self, deadline):
        """(type, window, state, keycode, time seen), or None at the deadline."""
        event = ctypes.create_string_buffer(192)
        if not read_event(self.dpy, event, deadline):
            return None
        seen = now()
        kind = ctypes.c_int.from_buffer(event, 0).value
        if kind == CREATE_NOTIFY:
            window = ctypes.c_ulong.from_buffer(event, 40).value
            if self.watching_frames:
                self.damages[window] = XDAMAGE.XDamageCreate(self.dpy, window, DAMAGE_REPORT_RAW_RECTANGLES)
            return (kind, window, 0, 0, seen)
        if kind == self.damage_base.value:
            return (DAMAGE_NOTIFY, ctypes.c_ulong.from_buffer(event, 32).value, 0, 0, seen)
        if kind == SELECTION_NOTIFY:
            # The requestor, and the property the text was put in (none when it was refused).
            return (kind, ctypes.c_ulong.from_buffer(event, 32).value, ctypes.c_ulong.from_buffer(event, 56).value,
                    0, seen)
        if kind == MAP_NOTIFY:
            return (kind, ctypes.c_ulong.from_buffer(event, 40).value, 0, 0, seen)
        if kind == KEY_PRESS:
            return (kind, ctypes.c_ulong.from_buffer(event, 32).value, ctypes.c_uint.from_buffer(event, 80).value,
                    ctypes.c_uint.from_buffer(event, 84).value, seen)
        return (kind, 0, 0, 0, seen)

    def wait_for(self, matches, seconds):
        deadline = now() + seconds
        while True:
            event = self.next_event(deadline)
            if event is None:
                return None
            if matches(event):
                return event

    def drain(self):
        self.wait_for(lambda e: False, 0)

    def name_and_size(self, window):
        name = ctypes.c_char_p()
        X.XFetchName(self.dpy, window, ctypes.byref(name))
        attributes = (ctypes.c_int * 64)()
        if not X.XGetWindowAttributes(self.dpy, window, attributes):
            return None, 0, 0
        return (name.value.decode() if name.value else None), attributes[2], attributes[3]

    def is_viewable(self, window):
        attributes = (ctypes.c_int * 64)()
        # map_state is the int at byte 92 of XWindowAttributes on x86-64; 2 is IsViewable.
        return bool(X.XGetWindowAttributes(self.dpy, window, attributes)) and attributes[23] == 2

    def is_main_window(self, event):
        return event[0] == MAP_NOTIFY and self.name_and_size(event[1]) == ("Parlendo", 640, 700)

    def first_frame(self, window, seconds):
        """When the window, just mapped, was first drawn into; None when it was not within the time.
        Without a compositing manager a mapped window is drawn straight on the screen; Qt's windows
        have no background of their own for the X server to paint at the map, so the first drawing
        is the program's first frame. No window is watched after it."""
        event = self.wait_for(lambda e: e[0] == DAMAGE_NOTIFY and e[1] == window, seconds)
        self.watching_frames = False
        for damage in self.damages.values():
            XDAMAGE.XDamageDestroy(self.dpy, damage)
        self.damages.clear()
        self.drain()
        return event[4] if event else None

    def focus_target(self):
        X.XSetInputFocus(self.dpy, self.target, 2, 0)
        X.XSync(self.dpy, 0)
        self.drain()

    def press_hotkey(self):
        """Alt+Space through XTest; the time just before the press leaves."""
        pressed = now()
        for keycode, down in ((self.alt, 1), (self.space, 1), (self.space, 0), (self.alt, 0)):
            XTST.XTestFakeKeyEvent(self.dpy, keycode, down, 0)
        X.XFlush(self.dpy)
        return pressed

    def wait_for_paste_keys(self, seconds):
        """When Ctrl+V reached the target window; None when it did not within the time."""
        event = self.wait_for(lambda e: e[0] == KEY_PRESS and e[1] == self.target and e[3] == self.v
                              and e[2] & CONTROL_MASK, seconds)
        return event[4] if event else None

    def wait_for_paste(self, seconds):
        """When Ctrl+V reached the target window, and when the target had the text: as an editor does,
        it asks the clipboard's owner for the text on the keys; (None, None) without the keys."""
        pasted = self.wait_for_paste_keys(seconds)
        if pasted is None:
            return None, None
        X.XConvertSelection(self.dpy, self.clipboard, self.utf8, self.pasted_text, self.target, 0)
        X.XFlush(self.dpy)
        served = self.wait_for(lambda e: e[0] == SELECTION_NOTIFY and e[1] == self.target, seconds)
        if served is None or served[2] == 0:
            sys.exit("measure: the clipboard's owner did not give the target the pasted text")
        X.XDeleteProperty(self.dpy, self.target, self.pasted_text)
        return pasted, served[4]


class ClipboardProbe:
    """Asks the owner of the clipboard for its targets over and over, one request at a time, from a
    connection of its own. After a paste the owner is the program, whose Qt answers each request
    from its main thread: the wait for an answer is how long that thread was busy with something
    else. (Qt does not answer _NET_WM_PING without a window manager.)"""

    def __init__(self):
        self.dpy = X.XOpenDisplay(None)
        root = X.XDefaultRootWindow(self.dpy)
        self.requestor = X.XCreateSimpleWindow(self.dpy, root, 0, 0, 1, 1, 0, 0, 0)
        self.clipboard = X.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        self.targets = X.XInternAtom(self.dpy, b"TARGETS", 0)
        self.property = X.XInternAtom(self.dpy, b"MEASURE_PROBE", 0)
        self.answers = []  # (sent, answered)
        self.unanswered = False
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def answered(self, deadline):
        event = ctypes.create_string_buffer(192)
        while read_event(self.dpy, event, deadline):
            if ctypes.c_int.from_buffer(event, 0).value == SELECTION_NOTIFY:
                return now()
        return None

    def run(self):
        while self.running:
            sent = now()
            X.XConvertSelection(self.dpy, self.clipboard, self.targets, self.property, self.requestor, 0)
            X.XFlush(self.dpy)
            answered = self.answered(sent + 5)
            if answered is None:
                self.unanswered = True
                return
            self.answers.append((sent, answered))
            time.sleep(0.001)

    def stop(self):
        self.running = False
        self.thread.join()
        X.XCloseDisplay(self.dpy)

    def longest_wait(self, start, end):
        """The longest the owner left a request unanswered that was sent between start and end, or was
        waiting at start (counted from start), each to its answer however late: a freeze that began
        in the window counts whole. Called while the probe runs; returns once a request sent after
        end is answered, and with it every one before."""
        while not self.unanswered and (not self.answers or self.answers[-1][0] < end):
            if not self.running:
                sys.exit("measure: the clipboard probe was stopped before the end of its window")
            time.sleep(0.05)
        if self.unanswered:
            sys.exit("measure: the clipboard's owner answered no request for 5 s")
        waits = [answered - max(sent, start) for sent, answered in self.answers if sent < end and answered > start]
        return max(waits) if waits else None

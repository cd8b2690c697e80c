#!/usr/bin/python3
"""End-to-end test of the real program inside a desktop test session.

Starts the stand-in (local mode: real transcription, sign-in by e-mail code) and the program as
separate processes, the way the run command does, and drives them only from outside: keys and
clicks through XTest (xdotool), the widgets through the accessibility bus (found by their names,
read, focused and pressed), and speech played into the sound server's null sink, whose monitor is
the program's microphone. It checks each dictation
against what the stand-in recorded of its own replies, never against fixed words.

Every wait polls its condition every 100 ms up to a bound; nothing sleeps for a fixed time.

    bash tools/desktop-session.sh /usr/bin/python3 tests/e2e/dictation_e2e.py \
        --program build/default/parlendo --standin build/default/server/parlendo-standin \
        --text-field build/default/tests/paste_target
"""

import argparse
import base64
import ctypes
import glob
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

POLL = 0.1


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=60.0):
    """Polls condition until it returns something true; returns that, or fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def ok(message):
    print(f"ok: {message}", flush=True)


def run(*command, timeout=30):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout)


# --- The desktop ---------------------------------------------------------------------------------


class Desktop:
    """What a person at the desktop does and sees, and the one duty of a window manager the bare
    X server of the test session lacks: naming the active window."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x11 = x11

    def activate(self, window):
        """Gives the window the keyboard and names it the active window, as a window manager does
        when a person clicks it."""
        run("xdotool", "windowfocus", "--sync", str(window))
        x11 = self._x11
        display = x11.XOpenDisplay(None)
        if not display:
            raise Failure("cannot open the X display")
        try:
            xa_window = 33
            prop_mode_replace = 0
            data = (ctypes.c_ulong * 1)(window)
            x11.XChangeProperty(display, x11.XDefaultRootWindow(display),
                                x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0), xa_window, 32,
                                prop_mode_replace, data, 1)
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)

    @staticmethod
    def key(*keys):
        run("xdotool", "key", *keys)

    @staticmethod
    def type(text):
        run("xdotool", "type", "--delay", "20", text, timeout=30)

    @staticmethod
    def focus(node):
        """Puts the keyboard into the widget, as a click into it would."""
        if not Atspi.Component.grab_focus(node):
            raise Failure(f"the {node.get_role_name()} {node.get_name()!r} does not take the keyboard")

    @staticmethod
    def press(node):
        """Presses the button through its accessible action: without a window manager nothing
        keeps a dialog above its window, so a click at the button's place may land on the
        window beneath."""
        names = [Atspi.Action.get_action_name(node, i).lower() for i in range(Atspi.Action.get_n_actions(node))]
        if "press" not in names or not Atspi.Action.do_action(node, names.index("press")):
            raise Failure(f"the button {node.get_name()!r} cannot be pressed")

    @staticmethod
    def clipboard():
        try:
            result = run("xclip", "-o", "-selection", "clipboard", timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout if result.returncode == 0 else None


def accessible_apps():
    """The applications on the accessibility bus, each with its name or the error asking for it gave."""
    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            apps.append((app, app.get_name()))
        except GLib.Error as error:
            apps.append((app, error))
    return apps


def accessibility_bus(pid):
    """The accessibility bus as it is now, or None when it cannot be reached: its address, the
    registry's name and process, the applications the registry lists (by bus name) and the names
    that the process pid holds on the bus."""
    def ask(bus, destination, path, interface, method, argument, reply):
        return bus.call_sync(destination, path, interface, method, argument, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NO_AUTO_START, 5000, None).unpack()[0]

    def ask_bus(bus, method, argument, reply):
        return ask(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, argument,
                   reply)

    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = ask(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    except GLib.Error:
        return None
    state = {"address": address, "registry": None, "registry pid": None, "registered": [], "program": []}
    try:
        state["registry"] = ask_bus(bus, "GetNameOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), "(s)")
        state["registry pid"] = ask_bus(bus, "GetConnectionUnixProcessID", GLib.Variant("(s)", (state["registry"],)),
                                        "(u)")
        state["registered"] = [name for name, _ in ask(bus, state["registry"], "/org/a11y/atspi/accessible/root",
                                                       "org.a11y.atspi.Accessible", "GetChildren", None, "(a(so))")]
        for name in ask_bus(bus, "ListNames", None, "(as)"):
            try:
                if name.startswith(":") and ask_bus(bus, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                                    "(u)") == pid:
                    state["program"].append(name)
            except GLib.Error:
                continue  # a connection that closed while we looked
    except GLib.Error:
        pass  # what could be read is reported
    finally:
        bus.close_sync(None)
    return state


def lost_from_the_bus(s):
    """Why the accessibility bus no longer shows the program although it runs, or None; only for a
    program that was on the bus when it showed its window (s.bus_at_start). A bus or registry
    started again knows none of the programs that were running before (each told the one it found
    when it started), and a registry or a client library that dropped a running program from its
    list leaves it unreachable; neither says anything about the program's own flows."""
    if s.app is None or s.app.poll() is not None or not s.bus_at_start:
        return None
    now = accessibility_bus(s.app.pid)
    if now is None or any(now[key] != s.bus_at_start[key] for key in ("address", "registry", "registry pid")):
        return f"the accessibility bus or its registry was started again: {s.bus_at_start} then {now}"
    if "Parlendo" not in [name for _, name in accessible_apps()]:
        return f"the accessibility bus no longer lists the running program: {s.bus_at_start} then {now}"
    return None


def accessible_nodes(application_name):
    """Every showing node of the application's accessible tree, depth first."""
    found = []
    for app, name in accessible_apps():
        if name != application_name:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            if node is None:
                continue  # a child that went away between the count and the look
            try:
                showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
                if node is not app and not showing:
                    continue
                found.append(node)
                stack.extend(node.get_child_at_index(j) for j in reversed(range(node.get_child_count())))
            except GLib.Error:
                continue  # a widget that went away while we looked
    return found


def find_node(role, names):
    for node in accessible_nodes("Parlendo"):
        try:
            if node.get_role_name() == role and node.get_name() in names:
                return node
        except GLib.Error:
            continue
    return None


def names_of(role):
    """The names of the program's showing nodes of this role, depth first."""
    names = []
    for node in accessible_nodes("Parlendo"):
        try:
            if node.get_role_name() == role:
                names.append(node.get_name())
        except GLib.Error:
            continue
    return names


def label_texts():
    return names_of("label")


# --- Processes -----------------------------------------------------------------------------------


class TextField:
    """The paste target, another program of ours with one text field, as a separate process."""

    def __init__(self, program, app_name=None):
        command = [program] + (["--app-name", app_name] if app_name else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.window = None
        self.text = ""
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_for("the text field to take the keyboard", lambda: self.window)

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self._lock:
                if line.startswith("ready "):
                    self.window = int(line[len("ready "):])
                elif line.startswith("text "):
                    self.text = line[len("text "):]

    def current(self):
        with self._lock:
            return self.text

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Session:
    def __init__(self, args):
        self.args = args
        self.profile = tempfile.mkdtemp(prefix="parlendo-e2e.")
        self.config = os.path.join(self.profile, "config")
        self.data = os.path.join(self.profile, "data")
        os.makedirs(os.path.join(self.config, "parlendo"))
        os.makedirs(self.data)
        self.accounts = os.path.join(self.profile, "accounts.json")
        self.history = os.path.join(self.data, "Parlendo", "transcription_history.json")
        self.processes = []
        self.fields = []
        self.clipboard_owner = None
        self.desktop = Desktop()
        self.app = None
        self.url = None
        self.bus_at_start = None

    # The stand-in and the program, started as tools/run.sh starts them.

    def start_standin(self):
        self.standin_log = os.path.join(self.profile, "standin.log")
        with open(self.standin_log, "w") as log:
            standin = subprocess.Popen([self.args.standin, "--mode", "local", "--port", "0", "--log-level",
                                        "info", "--account-state", self.accounts, "--test-control"],
                                       stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(standin)

        def listening():
            with open(self.standin_log) as f:
                for line in f:
                    if line.startswith("listening on "):
                        return line.split()[-1]
            if standin.poll() is not None:
                raise Failure("the stand-in exited")
            return None

        self.url = wait_for("the stand-in to listen", listening)
        ok(f"the stand-in listens on {self.url}")

    def start_program(self):
        # The dictation server's address, in the shared settings suite.
        with open(os.path.join(self.config, "parlendo", "group.com.tessaro.parlendo.plist"), "wb") as f:
            plistlib.dump({"proxy_base_url": self.url}, f)
        # The sign-in service's host comes from the publishable key in the Info.plist beside the
        # program, so the program runs from a folder of its own with the stand-in's key.
        host = self.url[len("http://"):]
        key = "pk_test_" + base64.b64encode(f"{host}$".encode()).decode().rstrip("=")
        bin_dir = os.path.join(self.profile, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        program = os.path.join(bin_dir, "parlendo")
        shutil.copy2(self.args.program, program)
        with open(os.path.join(bin_dir, "Info.plist"), "wb") as f:
            plistlib.dump({"CFBundleIdentifier": "com.tessaro.parlendo", "CFBundleName": "Parlendo",
                           "ClerkPublishableKey": key}, f)
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.app_log = os.path.join(self.profile, "app.log")
        with open(self.app_log, "w") as log:
            self.app = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, env=env)
        self.processes.append(self.app)
        wait_for("the main window", lambda: find_node("push button", {"Record"}))
        self.bus_at_start = accessibility_bus(self.app.pid)
        ok("the program shows its main window")

    def feed_microphone(self):
        # The null sink's monitor is the default source; keep the sink running so that it
        # delivers silence between the sentences.
        run("pactl", "set-default-source", "parlendo_null.monitor")
        feeder = subprocess.Popen(["paplay", "--raw", "-d", "parlendo_null", "/dev/zero"],
                                  stderr=subprocess.DEVNULL)
        self.processes.append(feeder)

    # What the program keeps.

    def settings(self):
        path = os.path.join(self.config, "parlendo", "com.tessaro.parlendo.plist")
        try:
            with open(path, "rb") as f:
                return plistlib.load(f)
        except (OSError, plistlib.InvalidFileException, ValueError):
            return None

    def auth_state(self):
        settings = self.settings() or {}
        state = settings.get("authState")
        return json.loads(state) if state else None

    def history_entries(self):
        try:
            with open(self.history) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def log_entries(self, whole=False):
        """The diagnostics log's entries; a line still being written counts only when whole is
        asked for, once the program has ended."""
        entries = []
        for path in sorted(glob.glob(os.path.join(self.data, "Parlendo", "pipeline_logs", "pipeline-*.jsonl"))):
            with open(path) as f:
                for number, line in enumerate(f, 1):
                    if not line.endswith("\n") and not whole:
                        continue
                    try:
                        entries.append(json.loads(line))
                    except ValueError:
                        raise Failure(f"{path}:{number} is not a JSON line: {line[:200]!r}")
        return entries

    def log_text(self):
        text = ""
        for path in glob.glob(os.path.join(self.data, "Parlendo", "pipeline_logs", "pipeline-*.jsonl*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    # The stand-in's test controls.

    def control(self, action):
        request = urllib.request.Request(f"{self.url}/standin/{action}", method="POST", data=b"")
        with urllib.request.urlopen(request, timeout=30) as reply:
            reply.read()

    def replies(self):
        with urllib.request.urlopen(f"{self.url}/standin/replies", timeout=30) as reply:
            return json.load(reply)

    def account_entry(self, clip_id):
        try:
            with open(self.accounts) as f:
                accounts = json.load(f)
        except (OSError, ValueError):
            return None
        stack = [accounts]
        while stack:
            value = stack.pop()
            if isinstance(value, dict):
                if str(value.get("id", "")).lower() == clip_id.lower():
                    return value
                stack.extend(value.values())
            elif isinstance(value, list):
                stack.extend(value)
        return None

    def set_clipboard(self, text):
        if self.clipboard_owner and self.clipboard_owner.poll() is None:
            self.clipboard_owner.kill()
            self.clipboard_owner.wait()
        # -quiet keeps xclip in the foreground, serving the text until another owner takes over.
        self.clipboard_owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"],
                                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL, text=True)
        self.clipboard_owner.stdin.write(text)
        self.clipboard_owner.stdin.close()
        wait_for("the clipboard to hold the text set", lambda: Desktop.clipboard() == text)

    def open_text_field(self, app_name=None):
        field = TextField(self.args.text_field, app_name)
        self.fields.append(field)
        self.desktop.activate(field.window)
        return field

    def close(self):
        for field in self.fields:
            field.close()
        if self.clipboard_owner and self.clipboard_owner.poll() is None:
            self.clipboard_owner.kill()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def show_logs(self):
        for path in (getattr(self, "standin_log", None), getattr(self, "app_log", None)):
            if path and os.path.exists(path):
                with open(path, errors="replace") as f:
                    lines = f.readlines()[-15:]
                print(f"--- last lines of {os.path.basename(path)}")
                sys.stdout.writelines("  " + line for line in lines)
        if hasattr(self, "data"):
            try:
                entries = self.log_entries()[-20:]
            except Failure as fault:
                entries = [{"event": str(fault)}]
            print("--- last events of the diagnostics log")
            for entry in entries:
                print(f"  {entry.get('timestamp', '')} {entry.get('event')} {entry.get('message', '')}")


# --- The flows -----------------------------------------------------------------------------------


def sign_in(s):
    email = f"e2e-{os.getpid()}@parlendo.test"
    Desktop.focus(wait_for("the sign-in sheet's e-mail field", lambda: find_node("text", {"Email address"})))
    Desktop.type(email)
    Desktop.press(wait_for("the button that sends a code",
                           lambda: find_node("push button", {"Email me a code", "Send sign-in code"})))

    def sent_code():
        with open(s.standin_log) as f:
            for line in f:
                if f"code for {email}: " in line:
                    return line.rsplit(": ", 1)[1].strip()
        return None

    code = wait_for("the stand-in to send a code", sent_code)
    Desktop.focus(wait_for("the code field", lambda: find_node("text", {"Verification code"})))
    Desktop.type(code)
    Desktop.press(wait_for("the verify button", lambda: find_node("push button", {"Verify code"})))
    user = wait_for("the program to store the signed-in user", lambda: (s.auth_state() or {}).get("userId"))
    wait_for("the sign-in sheet to close", lambda: not find_node("text", {"Email address", "Verification code"}))
    ok(f"signed in as {email} ({user}) with the code the stand-in sent; the sheet closed")
    return user


def reply_text(replies, suffix):
    """The text of the last successful reply to a target ending in suffix."""
    for reply in reversed(replies):
        if reply["target"].endswith(suffix) and reply["status"] == 200:
            return json.loads(reply["body"])["text"]
    return None


def batch_texts(replies):
    """The polished and the raw text of a batch session, once the stand-in has polished."""
    polished = reply_text(replies, "/polish")
    return (polished, reply_text(replies, "/finalize")) if polished is not None else None


def fallback_texts(replies):
    """The formatted and the raw text of the fallback path, once the stand-in has formatted."""
    formatted = reply_text(replies, "/v1/format")
    return (formatted, reply_text(replies, "/v1/transcribe")) if formatted is not None else None


BATCH_EVENTS = ["pipeline.startRecording.success", "railway.dictation.start.success",
                "railway.dictation.finalize.success", "railway.dictation.polish.success", "hybrid.complete",
                "pipeline.history.saved", "pipeline.session.complete"]
FALLBACK_EVENTS = ["pipeline.startRecording.success", "hybrid.railwaySession.failed", "hybrid.voxtral.success",
                   "gemini.format.success", "hybrid.complete", "pipeline.history.saved",
                   "pipeline.session.complete"]
FAILURE_EVENTS = ["pipeline.startRecording.success", "hybrid.railwaySession.failed", "hybrid.voxtral.failed",
                  "pipeline.stopRecording.error"]


class Dictation:
    """One dictation: Alt+Space, a sentence into the microphone, Alt+Space; then what the
    stand-in replied to it and what the program logged of it."""

    def __init__(self, s, sentence, keys="alt+space"):
        self.s = s
        self.known_replies = len(s.replies())
        self.known_sessions = self._sessions()
        self.known_deliveries = len(self._deliveries())
        speak(s, sentence, keys)

    def _deliveries(self):
        """The metadata of the audit records of deliveries, as name -> value."""
        return [{name: next(iter(value.values()))["_0"] for name, value in e["metadata"].items()}
                for e in self.s.log_entries()
                if e.get("event") == "mac.workflow.event" and "action" in e.get("metadata", {})]

    def delivery(self):
        """How the program says it delivered the dictation's text, once its audit record is there."""
        return wait_for("the delivery's audit record in the log",
                        lambda: self._deliveries()[self.known_deliveries:])[0]

    def _sessions(self):
        return {e["sessionId"] for e in self.s.log_entries() if e.get("event") == "pipeline.record.tap"}

    def replies(self):
        return self.s.replies()[self.known_replies:]

    def texts(self, produced):
        """(text, raw text) from the stand-in's replies, once produced finds them."""
        return wait_for("the stand-in's replies to the dictation", lambda: produced(self.replies()), 60)

    def logged(self, expected):
        """The dictation's log entries once they hold the expected events in that order."""
        new = self._sessions() - self.known_sessions
        if len(new) != 1:
            return None
        session = new.pop()
        self.entries = [e for e in self.s.log_entries() if e.get("sessionId") == session]
        names = [e["event"] for e in self.entries]
        positions = [names.index(event) if event in names else -1 for event in expected]
        return self.entries if -1 not in positions and positions == sorted(positions) else None

    def events(self, expected):
        self.entries = []
        try:
            return wait_for("the dictation's events in the diagnostics log", lambda: self.logged(expected))
        except Failure:
            raise Failure(f"the log holds {[e['event'] for e in self.entries]}, not {expected} in that order")


def speak(s, sentence, keys="alt+space"):
    raw = os.path.join(s.profile, "speech-raw.wav")
    wav = os.path.join(s.profile, "speech.wav")
    run("espeak-ng", "-w", raw, sentence)
    # Silence before the words covers the microphone opening after the status changes.
    run("sox", raw, wav, "pad", "1.0", "0.5")
    Desktop.key(keys)
    wait_for("the program to listen", lambda: "Listening..." in label_texts())
    if run("paplay", "-d", "parlendo_null", wav, timeout=60).returncode != 0:
        raise Failure("paplay could not play the sentence")
    Desktop.key(keys)


def listed_clips():
    """The clip texts of the main window's list: the names of its cards, frames that read out their
    clips' texts."""
    return [name for name in names_of("frame") if name]


def check_saved(s, text, raw):
    """The clip is first in the history file, in the main window's list and in the account on the
    stand-in; returns its id."""
    def newest():
        entries = s.history_entries()
        return entries[0] if entries and entries[0].get("formattedText") == text else None

    entry = wait_for("the clip first in the history file", newest)
    if entry.get("rawText") != raw:
        raise Failure(f"the history holds the raw text {entry.get('rawText')!r}, the stand-in sent {raw!r}")
    try:
        wait_for("the clip in the main window's list", lambda: text in listed_clips())
    except Failure:
        raise Failure(f"the main window's list shows {listed_clips()!r}, not {text!r}; "
                      f"the accessibility bus lists {[str(name) for _, name in accessible_apps()]!r}")
    uploaded = wait_for("the clip in the stand-in's account", lambda: s.account_entry(entry["id"]))
    if uploaded.get("formattedText") != text:
        raise Failure(f"the account holds {uploaded!r}")
    ok(f"the clip {entry['id']} is in the history file, the main window's list and the account")
    return entry["id"]


def check_no_dictated_text(s, *texts):
    log = s.log_text()
    for text in texts:
        escaped = json.dumps(text)[1:-1].replace("/", "\\/")
        if text in log or escaped in log:
            raise Failure(f"the diagnostics log holds dictated text {text!r}")


def dictate_and_paste(s, field, sentence, produced, events, what, keys="alt+space"):
    before = field.current()
    previous = f"clipboard before {what}"
    s.set_clipboard(previous)
    dictation = Dictation(s, sentence, keys)
    text, raw = dictation.texts(produced)
    wait_for("the text in the focused field", lambda: field.current() == before + text)
    ok(f"{what}: the field received the stand-in's text {text!r}")
    wait_for("the clipboard to hold the previous text again", lambda: Desktop.clipboard() == previous)
    ok(f"{what}: the clipboard holds the previous text again")
    clip_id = check_saved(s, text, raw)
    dictation.events(events)
    delivery = dictation.delivery()
    expected = {"action": "paste", "hostAppBundleId": os.path.basename(s.args.text_field)}
    if {k: delivery.get(k) for k in expected} != expected:
        raise Failure(f"the log records the delivery {delivery}, not {expected}")
    check_no_dictated_text(s, text, raw)
    ok(f"{what}: the diagnostics log has the dictation's events and no dictated text")
    return clip_id


def dictate_while_down(s, field):
    s.control("down")
    previous = "clipboard before the dictation without a server"
    s.set_clipboard(previous)
    before = field.current()
    dictation = Dictation(s, "nobody hears this sentence because the server is down.")
    # The status shows the failure that the log records, for a few seconds: every label seen
    # while waiting for the log counts.
    seen = set()
    message = None

    def shown():
        nonlocal message
        seen.update(label_texts())
        if message is None and (entries := dictation.logged(FAILURE_EVENTS)):
            message = next(e.get("message") for e in entries if e["event"] == "pipeline.stopRecording.error")
        return message is not None and message in seen

    try:
        wait_for("the logged failure as the main window's status", shown)
    except Failure:
        raise Failure(f"the log holds the failure {message!r}; the window showed {sorted(seen)}")
    ok(f"without a server the main window shows the error {message!r}")
    if field.current() != before or Desktop.clipboard() != previous:
        raise Failure(f"something was delivered without a server: field {field.current()!r}")
    if s.app.poll() is not None:
        raise Failure(f"the program ended with status {s.app.returncode}")
    ok("without a server nothing is pasted and the program keeps running")
    s.control("up")


def kept_recordings(s):
    folder = os.path.join(s.data, "Parlendo", "Recordings")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def retry_once_the_server_is_back(s, field):
    """The recording the failure kept goes out again from "Retry" once the server is back: its
    text is pasted where the keyboard is and saved, and the recording is removed."""
    kept = kept_recordings(s)
    if [os.path.splitext(name)[1] for name in kept] != [".json", ".wav"]:
        raise Failure(f"the failed dictation left {kept!r} in the recordings folder")
    ok(f"the failed dictation's recording is kept: {kept!r}")
    before = field.current()
    known = len(s.replies())
    Desktop.press(wait_for("the Retry button", lambda: find_node("push button", {"Retry"})))
    text, raw = wait_for("the stand-in's replies to the retry", lambda: batch_texts(s.replies()[known:]), 60)
    wait_for("the text in the focused field", lambda: field.current() == before + text)
    ok(f"Retry pasted the stand-in's text {text!r} into the focused field")
    clip_id = check_saved(s, text, raw)
    wait_for("the kept recording to be removed", lambda: not kept_recordings(s))
    wait_for("Retry to be offered no more", lambda: not find_node("push button", {"Retry"}))
    ok("the recording is removed once its text is in the history, and Retry is gone")
    return clip_id


def press_without_speaking(s, field):
    """A short press with nothing said saves, pastes and keeps nothing, and says so."""
    entries = len(s.history_entries() or [])
    before = field.current()
    Desktop.key("alt+space")
    wait_for("the program to listen", lambda: "Listening..." in label_texts())
    Desktop.key("alt+space")
    wait_for("the status to say that nothing was heard", lambda: "No speech was detected." in label_texts())
    if len(s.history_entries() or []) != entries or field.current() != before or kept_recordings(s):
        raise Failure(f"a silent press left {len(s.history_entries() or []) - entries} clips, the field "
                      f"{field.current()!r} and the recordings {kept_recordings(s)!r}")
    ok("a silent press says \"No speech was detected.\" and saves, pastes and keeps nothing")


def dictate_into_sensitive_app(s):
    field = s.open_text_field("KeePassXC")
    s.set_clipboard("clipboard before the password manager")
    dictation = Dictation(s, "please copy this note into the password manager.")
    text, raw = dictation.texts(batch_texts)
    dictation.events(BATCH_EVENTS)
    delivery = dictation.delivery()
    if delivery.get("action") != "copyOnly" or delivery.get("hostAppBundleId") != "KeePassXC":
        raise Failure(f"the log records the delivery {delivery}")
    wait_for("the text on the clipboard", lambda: Desktop.clipboard() == text)
    if field.current() != "":
        raise Failure(f"the password manager's field received {field.current()!r}")
    ok(f"a password manager in front gets nothing pasted; the clipboard holds {text!r}")
    clip_id = check_saved(s, text, raw)
    check_no_dictated_text(s, text, raw)
    return clip_id


class Terminal:
    """A terminal emulator of the desktop, running a program that appends whatever the terminal
    receives to a file, byte by byte (no line editing holds a line back)."""

    def __init__(self, s, command):
        self.received = os.path.join(s.profile, f"terminal-{len(s.processes)}.txt")
        open(self.received, "w").close()
        self.process = subprocess.Popen(command + ["-e", "sh", "-c", f"stty -icanon; cat >> '{self.received}'"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.processes.append(self.process)
        found = run("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid), timeout=20)
        self.window = int(found.stdout.split()[0])

    def text(self):
        with open(self.received) as f:
            return f.read()


def dictate_into_terminal(s, command, sentence):
    """A dictation with a terminal in front: the terminal gets the text through its own paste key
    (Ctrl+V would only type a control character there), and the clipboard comes back."""
    terminal = Terminal(s, command)
    s.desktop.activate(terminal.window)
    previous = f"clipboard before the dictation into {command[0]}"
    s.set_clipboard(previous)
    dictation = Dictation(s, sentence)
    text, raw = dictation.texts(batch_texts)
    wait_for(f"the text in {command[0]}", lambda: terminal.text() == text)
    delivery = dictation.delivery()
    if delivery.get("action") != "paste":
        raise Failure(f"the log records the delivery into {command[0]} as {delivery}")
    wait_for("the clipboard to hold the previous text again", lambda: Desktop.clipboard() == previous)
    ok(f"{command[0]} received the stand-in's text {text!r} and the log says pasted")
    return check_saved(s, text, raw)


def editor_text():
    for node in accessible_nodes("mousepad"):
        try:
            if node.get_role_name() == "text":
                return Atspi.Text.get_text(node, 0, -1)
        except GLib.Error:
            continue
    return None


def press_paste_on_clip(s, text):
    """What a person does: turns to the main window, clicks the clip to expand it and presses
    Paste; the click gives the main window the keyboard."""
    for window in visible_windows(s):
        run("xdotool", "windowraise", window)
    card = wait_for("the clip in the main window's list", lambda: find_node("frame", {text}))
    extents = Atspi.Component.get_extents(card, Atspi.CoordType.SCREEN)
    # On its text, clear of the copy button at its top right.
    run("xdotool", "mousemove", str(extents.x + 16), str(extents.y + 16), "click", "1")
    Desktop.press(wait_for("the expanded clip's Paste button", lambda: find_node("push button", {"Paste"})))


def paste_clip_into_editor(s):
    """A clip's Paste goes to the editor the user left for the main window; once that editor is
    closed, the clip is only copied and the button says so."""
    # Not the newest clip: the record area may still show that one's text beside the list.
    text = s.history_entries()[1]["formattedText"]
    editor = subprocess.Popen(["mousepad", "--disable-server"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.processes.append(editor)
    window = run("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(editor.pid), timeout=20).stdout.split()[0]
    s.desktop.activate(int(window))
    wait_for("the editor's text area", lambda: editor_text() == "")
    before = "clipboard before the paste into the editor"
    s.set_clipboard(before)
    press_paste_on_clip(s, text)
    wait_for("the clip's text in the editor", lambda: editor_text() == text)
    # The earlier clipboard comes back a moment after the paste; a text set before then is lost.
    wait_for("the earlier clipboard to come back", lambda: Desktop.clipboard() == before)
    ok(f"Paste on a clip pasted {text!r} into the editor the user left")

    editor.terminate()
    editor.wait(timeout=10)
    s.set_clipboard("clipboard before the paste with the editor gone")
    Desktop.press(wait_for("the Paste button", lambda: find_node("push button", {"Paste"})))
    wait_for("the Paste button to say the clip was copied",
             lambda: find_node("push button", {"Copied to clipboard"}))
    wait_for("the clip's text on the clipboard", lambda: Desktop.clipboard() == text)
    ok("with the editor gone, Paste on the clip copies it and the button says so")


def visible_windows(s):
    return set(run("xdotool", "search", "--onlyvisible", "--pid", str(s.app.pid)).stdout.split())


def tray_icon(s):
    for window in visible_windows(s):
        if "Geometry: 22x22" in run("xdotool", "getwindowgeometry", window).stdout:
            return window
    return None


def quit_from_tray(s, clip_ids, user):
    icon = wait_for("the tray icon", lambda: tray_icon(s))
    # The recording panel hides after the last dictation; then a new window is the menu.
    wait_for("the recording panel to hide", lambda: len(visible_windows(s)) == 2)
    # A bare X server may let the menu miss the first key; a person would open it again.
    for attempt in range(3):
        shown = visible_windows(s)
        run("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        try:
            wait_for("the tray menu", lambda: visible_windows(s) - shown, 5)
            # "Quit Parlendo" is picked by its key while the menu is open.
            Desktop.key("q")
            wait_for("the program to end", lambda: s.app.poll() is not None, 10)
            break
        except Failure:
            Desktop.key("Escape")
    else:
        raise Failure("Quit Parlendo in the tray menu did not end the program")
    if s.app.returncode != 0:
        raise Failure(f"the program exited with status {s.app.returncode}")
    ok(f"Quit Parlendo in the tray menu ends the program with status 0 (menu opened {attempt + 1} times)")
    # Everything it kept reads back whole.
    entries = s.history_entries()
    if entries is None or [e["id"] for e in entries] != list(reversed(clip_ids)):
        raise Failure(f"the history file holds {entries!r}")
    if (s.auth_state() or {}).get("userId") != user:
        raise Failure(f"the settings hold {s.settings()!r}")
    s.log_entries(whole=True)  # fails on a line that is not whole JSON
    for clip_id in clip_ids:
        if not s.account_entry(clip_id):
            raise Failure(f"the account lost {clip_id}")
    ok("the history, the settings, the log and the account are intact after quitting")


def window_parent(window):
    tree = run("xwininfo", "-tree", "-id", str(window)).stdout
    return next((line.split()[3] for line in tree.splitlines() if "Parent window id:" in line), None)


def dictate_with_openbox_bindings(s, field):
    """Openbox in its shipped configuration binds Alt+Space to its window menu: a program started
    under it takes Ctrl+Alt+Space, says so, and dictates with it."""
    root = run("xwininfo", "-root").stdout.split("Window id: ")[1].split()[0]
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.processes.append(openbox)
    # It frames the windows already there once its key bindings are in place.
    wait_for("openbox to manage the text field", lambda: window_parent(field.window) not in (None, root))
    s.start_program()
    keys = "Ctrl + Alt + Space"
    wait_for(f"the record area's hint to name {keys}", lambda: keys in label_texts())
    with open(s.app_log) as log:
        if f"[GlobalHotkey] Dictation uses {keys} in place of Alt + Space" not in log.read():
            raise Failure("the program's output does not name the key it took")
    ok(f"under openbox the program takes {keys}, names it and says so")
    run("xdotool", "windowactivate", "--sync", str(field.window))
    dictate_and_paste(s, field, "a dictation under a window manager that keeps alt and space for itself.",
                      batch_texts, BATCH_EVENTS, "the dictation with openbox's key bindings", "ctrl+alt+space")


def run_flows(new_session, flows):
    """Runs flows in a session from new_session() and ends it; 0 when they pass, 1 with the logs to
    read when not. A run that fails once the accessibility bus no longer shows the running program
    runs once more in a new session."""
    for attempt in (1, 2):
        s = new_session()
        try:
            flows(s)
            return 0
        except Exception as failure:  # noqa: BLE001 - any fault fails the test, with the logs to read
            if isinstance(failure, Failure):
                print(f"FAIL: {failure}", flush=True)
            else:
                traceback.print_exc(file=sys.stdout)
            s.show_logs()
            lost = lost_from_the_bus(s)
            if attempt == 1 and lost:
                print(f"{lost}; the run starts once more", flush=True)
                continue
            return 1
        finally:
            s.close()
            shutil.rmtree(s.profile, ignore_errors=True)


def flows(s):
    s.start_standin()
    s.feed_microphone()
    s.start_program()
    user = sign_in(s)
    field = s.open_text_field()
    clips = [dictate_and_paste(s, field, "hello from the desktop test, a short dictation about the weather.",
                               batch_texts, BATCH_EVENTS, "the dictation")]
    s.control("fail-next-session")
    clips.append(dictate_and_paste(s, field, "the second sentence is about a red bicycle in the garden.",
                                   fallback_texts, FALLBACK_EVENTS, "the fallback dictation"))
    dictate_while_down(s, field)
    clips.append(retry_once_the_server_is_back(s, field))
    press_without_speaking(s, field)
    clips.append(dictate_and_paste(s, field, "the server is back and this dictation works again.",
                                   batch_texts, BATCH_EVENTS, "the dictation after the server came back"))
    clips.append(dictate_into_sensitive_app(s))
    clips.append(dictate_into_terminal(s, ["xterm"], "list the files in my home folder please."))
    clips.append(dictate_into_terminal(s, ["lxterminal", "--no-remote"], "show me the disk usage."))
    paste_clip_into_editor(s)
    quit_from_tray(s, clips, user)
    dictate_with_openbox_bindings(s, field)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--text-field", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("dictation_e2e: needs the desktop test session (tools/desktop-session.sh)", file=sys.stderr)
        return 1
    return run_flows(lambda: Session(args), flows)


if __name__ == "__main__":
    sys.exit(main())

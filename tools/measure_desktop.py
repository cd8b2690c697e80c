#!/usr/bin/env python3
"""Measures the real program inside a desktop test session (run by tools/measure.sh).

Every time here is CLOCK_MONOTONIC, the clock the program's diagnostics log counts "relativeMs"
from, so the program's own events, the stand-in's request lines (stamped as they arrive on its
console) and what this script sees on the X server line up on one axis.
"""
import argparse
import base64
import json
import os
import plistlib
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import uuid
import wave

from measure_x11 import MAP_NOTIFY, ClipboardProbe, Desktop, now

# The stall probe counts every wait that starts this many seconds after a paste, to its end.
STALL_WINDOW = 3.0


class Standin:
    """The stand-in services, every console line stamped as it arrives."""

    def __init__(self, executable, mode, log_path, extra=()):
        self.lines = []
        self.lock = threading.Lock()
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([executable, "--mode", mode, "--port", "0", "--log-level", "info", *extra],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        threading.Thread(target=self.read, daemon=True).start()
        self.url = self.wait_line(r"^listening on (\S+)", 10).group(1)

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append((now(), line.rstrip("\n")))
            self.log.write(line)
            self.log.flush()

    def find(self, pattern, since=0.0):
        with self.lock:
            for seen, line in self.lines:
                match = re.search(pattern, line)
                if seen >= since and match:
                    return seen, match
        return None

    def wait_line(self, pattern, seconds, since=0.0):
        deadline = now() + seconds
        while now() < deadline:
            found = self.find(pattern, since)
            if found:
                return found[1]
            time.sleep(0.02)
        sys.exit(f"measure: the stand-in never printed {pattern!r}")

    def replied(self, route, since):
        """(when the request was whole, when the reply was given) for the first such request whole
        since then, as the stand-in stamps them on the monotonic clock: this script's own stamp of a
        line comes whenever its reading thread gets its turn, which was up to 12 ms late."""
        with self.lock:
            lines = list(self.lines)
        for _, line in lines:
            match = re.search(r"^POST (\S+) -> .* \(\d+ ms; whole at ([\d.]+) s, answered at ([\d.]+) s\)$", line)
            if match and float(match.group(2)) >= since and re.search(route, match.group(1)):
                return float(match.group(2)), float(match.group(3))
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def cpu_ticks(pid, thread=None):
    """User and system time of all the process's threads, or of that one, in clock ticks."""
    with open(f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class Program:
    def __init__(self, path, profile):
        self.path, self.profile = path, profile
        self.extra_env = {}
        self.process = None

    def env(self):
        env = dict(os.environ)
        env.update(XDG_CONFIG_HOME=f"{self.profile}/config", XDG_DATA_HOME=f"{self.profile}/data", **self.extra_env)
        return env

    def start(self, desktop):
        """Starts the program; seconds until its main window is first drawn (and in self.mapped, until
        it was mapped)."""
        desktop.drain()
        desktop.watching_frames = True
        started = now()
        self.process = subprocess.Popen([self.path], env=self.env(), stdout=self.output(), stderr=subprocess.STDOUT)
        event = desktop.wait_for(desktop.is_main_window, 20)
        if event is None:
            sys.exit("measure: the main window never came up")
        self.window = event[1]
        self.mapped = event[4] - started
        drawn = desktop.first_frame(self.window, 20)
        if drawn is None:
            sys.exit("measure: the main window was never drawn")
        return drawn - started

    def output(self):
        return open(f"{self.profile}/app.log", "a")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()

    def status(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_ticks(self):
        return cpu_ticks(self.process.pid)

    def wakeups(self):
        """Context switches per thread name, summed over the threads alive now."""
        switches = {}
        task_dir = f"/proc/{self.process.pid}/task"
        for tid in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{tid}/comm") as comm:
                    name = comm.read().strip()
                with open(f"{task_dir}/{tid}/status") as status:
                    count = sum(int(line.split()[1]) for line in status if "ctxt_switches" in line)
            except FileNotFoundError:
                continue
            switches[(tid, name)] = count
        return switches

    def settings(self):
        try:
            with open(f"{self.profile}/config/parlendo/com.tessaro.parlendo.plist", "rb") as file:
                return plistlib.load(file)
        except (FileNotFoundError, plistlib.InvalidFileException):
            return {}

    def forget_sign_in(self):
        path = f"{self.profile}/config/parlendo/com.tessaro.parlendo.plist"
        settings = self.settings()
        settings.pop("authState", None)
        with open(path, "wb") as file:
            plistlib.dump(settings, file)

    def signed_in_user(self):
        state = self.settings().get("authState", b"")
        match = re.search(rb'"userId":"(user_[^"]+)"', state if isinstance(state, bytes) else b"")
        return match.group(1).decode() if match else None

    def log_entries(self):
        path = f"{self.profile}/data/Parlendo/pipeline_logs/pipeline-com-tessaro-parlendo.jsonl"
        try:
            with open(path) as log:
                return [json.loads(line) for line in log if line.strip()]
        except FileNotFoundError:
            return []


def until(condition, seconds, what):
    deadline = now() + seconds
    while now() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"measure: {what}")


def sign_in(program, standin, previous_user=None):
    """A new account by e-mail code, through the sign-in sheet, as a user does it."""
    email = f"measure-{os.getpid()}-{len(standin.lines)}@parlendo.test"
    until(lambda: re.search(rb'"isEnabled":true(?!.*"userId")', program.settings().get("authState", b"")), 20,
          "the program does not ask for a sign-in")
    # The sheet is a dialog of the main window that takes the keyboard into its address field.
    xdotool = lambda *arguments: subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout.strip()
    sheet = until(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", str(program.process.pid), "--name",
                                  "^Sign In$"), 20, "no sign-in sheet")
    until(lambda: xdotool("getwindowfocus") == sheet, 20, "the sign-in sheet never took the keyboard")
    subprocess.run(["xdotool", "type", "--delay", "20", email], check=True)
    subprocess.run(["xdotool", "key", "Tab", "space"], check=True)
    code = standin.wait_line(rf"code for {re.escape(email)}: (\d+)", 20).group(1)
    subprocess.run(["xdotool", "type", "--delay", "20", code], check=True)
    subprocess.run(["xdotool", "key", "Tab", "space"], check=True)
    return until(lambda: program.signed_in_user() != previous_user and program.signed_in_user(), 20,
                 "no user stored after the code")


def session_events(program, session_id):
    return {e["event"]: e for e in program.log_entries() if e.get("sessionId") == session_id}


def last_session(program, after_count):
    starts = [e for e in program.log_entries()[after_count:] if e["event"] == "pipeline.startRecording.begin"]
    return starts[-1]["sessionId"] if starts else None


def dictate(program, standin, desktop, speak, stop_when, seconds):
    """One dictation by Alt+Space; the times of its steps on the monotonic axis."""
    logged_before = len(program.log_entries())
    desktop.focus_target()
    since = now()
    ticks_before = program.cpu_ticks()
    main_ticks_before = cpu_ticks(program.process.pid, program.process.pid)
    pressed = desktop.press_hotkey()
    spoken_at = now()
    speak()
    until(stop_when, seconds, "the recording did not take its audio")
    probe = ClipboardProbe()
    # The program's CPU time while it recorded, from the press to the stop, all threads.
    recording_cpu = (program.cpu_ticks() - ticks_before) / os.sysconf("SC_CLK_TCK")
    # The main thread's part: the windows' drawing and everything else Qt does.
    recording_main_cpu = (cpu_ticks(program.process.pid, program.process.pid) - main_ticks_before) / os.sysconf(
        "SC_CLK_TCK")
    stopped = desktop.press_hotkey()
    pasted, served = desktop.wait_for_paste(seconds)
    if pasted is None:
        sys.exit("measure: no paste reached the target window")
    # Every wait that starts in the 3 s after the paste (the main window showing the new clip, the
    # panel going away), to its end.
    stall = probe.longest_wait(pasted, pasted + STALL_WINDOW)
    probe.stop()
    # The pipeline flushes its log at the end of a dictation.
    session = until(lambda: last_session(program, logged_before), 20, "no dictation in the log")
    events = until(lambda: (lambda found: found if "pipeline.session.complete" in found else None)(
        session_events(program, session)), 20, "the dictation never completed in the log")
    finalize = standin.replied(r"/finalize$", since)
    if finalize is None:
        sys.exit("measure: the stand-in saw no finalize request")
    # The program logs a reply once it has it, so the reply's time on our axis less the log's
    # relative time places the session's start no later than it was: of the placings by the
    # finalize and by the polish reply, the later one is the closer.
    placings = {"finalize": finalize[1] - events["railway.dictation.finalize.success"]["relativeMs"] / 1000}
    polish = standin.replied(r"/polish$", since)
    if polish and "railway.dictation.polish.success" in events:
        placings["polish"] = polish[1] - events["railway.dictation.polish.success"]["relativeMs"] / 1000
    session_start = max(placings.values())
    at = lambda event: session_start + events[event]["relativeMs"] / 1000
    return {
        "hotkey_to_capture": at("audioCapture.started") - pressed,
        "hotkey_to_pipeline": at("pipeline.startRecording.begin") - pressed,
        "stop_to_finalize": finalize[0] - stopped,
        # Where the stop's time goes, for a reader of the raw figures.
        "stop_to_capture_stopped": at("audioCapture.stopped") - stopped,
        "stop_to_session_started": at("railway.dictation.start.success") - stopped,
        "completion_to_paste": pasted - at("hybrid.complete"),
        "completion_to_served": served - at("hybrid.complete"),
        "stall_after_paste": stall,
        "method": metadata_value(events["hybrid.complete"], "method"),
        "recording_cpu": recording_cpu / (stopped - pressed),
        "recording_seconds": stopped - pressed,
        "recording_main_cpu": recording_main_cpu / (stopped - pressed),
        "speech_started": spoken_at - pressed,
        "axis_disagreement": max(placings.values()) - min(placings.values()),
    }


def seed_history(profile, clips):
    """A history file of that many clips of about 1 KB each, newest first, as the program writes it."""
    text = "so this is what I said about the quarterly plan and the team / " * 8
    entries = [{"id": str(uuid.uuid4()).upper(), "rawText": f"{text}{i}", "formattedText": f"{text}formatted.",
                "formatId": "email", "formatName": "Email", "hostApp": "com.example.Mail",
                "timestamp": 700000000.0 + i * 1.25} for i in reversed(range(clips))]
    folder = f"{profile}/data/Parlendo"
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(f"{folder}/transcription_history.json", "w") as file:
        # Every "/" as "\/", as the program writes it.
        file.write(json.dumps(entries, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/"))


def floor_paste(floor, desktop, runs):
    """Setting the clipboard and posting Ctrl+V, by bench/floors/floor_paste: from the line that asks
    for a paste to Ctrl+V at the target window, the longest wait of the clipboard probe that starts in
    the 3 s after, answered by the floor, which does nothing else, and from the line to the text
    fetched by the target. The first paste, which waits for the floor's start, is not counted."""
    process = subprocess.Popen([floor], stdin=subprocess.PIPE, text=True)
    times, stalls, served = [], [], []
    try:
        for _ in range(runs + 1):
            desktop.focus_target()
            probe = ClipboardProbe()
            asked = now()
            process.stdin.write("floor paste\n")
            process.stdin.flush()
            pasted, fetched = desktop.wait_for_paste(20)
            if pasted is None:
                sys.exit("measure: the floor's paste never reached the target window")
            stalls.append(probe.longest_wait(pasted, pasted + STALL_WINDOW))
            probe.stop()
            times.append(pasted - asked)
            served.append(fetched - asked)
    finally:
        process.terminate()
        process.wait()
    return times[1:], stalls[1:], served[1:]
def stop_path(program, standin, desktop, floor_post, kept, seconds=60):
    """Five dictations of the feeder's silence (a minute each unless told), each timed from the stop to its finalize
    request whole at the stand-in (the recogniser's answer to silence does not matter here); then
    the floor: the last one's finalize body, the same bytes, posted from memory by floor_post."""
    figures = []
    for _ in range(5):
        logged_before = len(program.log_entries())
        desktop.focus_target()
        desktop.press_hotkey()
        time.sleep(seconds)  # the dictation's length
        stopped = desktop.press_hotkey()
        finalize = until(lambda: standin.replied(r"/finalize$", stopped), 120, "the stand-in saw no finalize request")
        session = until(lambda: last_session(program, logged_before), 20, "no dictation in the log")
        events = until(lambda: (lambda found: found if {"pipeline.stopRecording.complete",
                                                        "pipeline.stopRecording.error"} & set(found) else None)(
            session_events(program, session)), 300, "the dictation never ended in the log")
        figures.append(finalize[0] - stopped)
        print(f"minute dictation: stop to finalize {figures[-1]:.3f} s", file=sys.stderr)
    with open(os.path.join(kept, sorted(os.listdir(kept))[-1]), "rb") as wav:
        audio = wav.read()
    structure = metadata_value(events["railway.dictation.start.success"], "structure")
    head = json.dumps({"mimeType": "audio/wav", "structure": structure, "customWords": []},
                      separators=(",", ":")).replace("/", "\\/")
    body = f"{program.profile}/finalize-body.json"
    with open(body, "wb") as file:
        file.write((head[:-1] + ',"audioBase64":"').encode() + base64.b64encode(audio) + b'"}')
    floors = []
    for number in range(5):
        since = now()
        printed = subprocess.run([floor_post, f"{standin.url}/v1/dictation/floor-{number}/finalize", body],
                                 capture_output=True, text=True).stdout.split()
        whole = until(lambda: standin.replied(rf"/floor-{number}/finalize$", since), 10, "no floor request")
        floors.append(whole[0] - float(printed[0]))
    print(f"floor_post of the same {os.path.getsize(body)} bytes: {floors}", file=sys.stderr)
    return {"stop_to_finalize": figures, "floor": floors, "captured_seconds": (len(audio) - 44) / 2 / 16000}


def floor_recording_cpu(floor, desktop, seconds):
    """The share of a core that bench/floors/floor_waveform takes to animate the two waves for that
    long, from its windows shown on."""
    desktop.drain()
    process = subprocess.Popen([floor])
    try:
        if desktop.wait_for(lambda e: e[0] == MAP_NOTIFY and desktop.name_and_size(e[1])[0] ==
                            "Parlendo recording floor", 20) is None:
            sys.exit("measure: floor_waveform showed no window")
        ticks, started = cpu_ticks(process.pid), now()
        time.sleep(seconds)
        return (cpu_ticks(process.pid) - ticks) / os.sysconf("SC_CLK_TCK") / (now() - started)
    finally:
        process.terminate()
        process.wait()


def click_tray_icon(program):
    """A left click on the program's 22 × 22 tray icon, which shows or hides the main window."""
    windows = subprocess.run(["xdotool", "search", "--pid", str(program.process.pid)], capture_output=True,
                             text=True).stdout.split()
    for window in windows:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        if "Geometry: 22x22" in geometry:
            subprocess.run(["xdotool", "mousemove", "--window", window, "8", "8", "click", "1"], check=True)
            return
    sys.exit("measure: no tray icon")


def point_at(standin, profile, executable):
    """The program's settings and a copy of it beside an Info.plist whose publishable key names the
    stand-in's sign-in service."""
    with open(f"{profile}/config/parlendo/group.com.tessaro.parlendo.plist", "wb") as file:
        plistlib.dump({"proxy_base_url": standin.url}, file)
    shutil.copy(executable, f"{profile}/bin/parlendo")
    key = "pk_test_" + base64.b64encode((standin.url.removeprefix("http://") + "$").encode()).decode().rstrip("=")
    with open(f"{profile}/bin/Info.plist", "wb") as file:
        plistlib.dump({"CFBundleIdentifier": "com.tessaro.parlendo", "CFBundleName": "Parlendo",
                       "CFBundleShortVersionString": "measure", "CFBundleVersion": "1",
                       "ClerkPublishableKey": key}, file)


def idle(program, standin, seconds):
    """CPU and wake-ups over the window. Threads are looked at twice a second, so that one that
    starts and ends inside the window still counts (up to its last look)."""
    ticks0, first = program.cpu_ticks(), program.wakeups()
    last = dict(first)
    requests_before = len(standin.lines)
    deadline = now() + seconds
    while now() < deadline:
        time.sleep(min(0.5, max(0.0, deadline - now())))
        last.update(program.wakeups())
    alive = program.wakeups()
    per_thread = {}
    for key, count in last.items():
        name = "main" if key[0] == str(program.process.pid) else key[1]
        per_thread[name] = per_thread.get(name, 0) + count - first.get(key, 0)
    return {
        "cpu_seconds": (program.cpu_ticks() - ticks0) / os.sysconf("SC_CLK_TCK"),
        "wakeups": sum(per_thread.values()),
        "busy_threads": {name: count for name, count in per_thread.items() if count},
        "threads": len(alive),
        "threads_started": len(set(last) - set(first)),
        "threads_ended": len(set(last) - set(alive)),
        "server_lines": len(standin.lines) - requests_before,
        "rss_mib": program.status("VmRSS") / 1024,
    }


def quiet_for(standin, seconds, since=None):
    """True once the stand-in has printed nothing for that long: the program's start-up talk is over.
    With since, the talk must also have begun after it: a signed-in program sends its first requests
    only once its window is up, so the silence before them is no sign of a start that is over."""
    with standin.lock:
        last = standin.lines[-1][0] if standin.lines else 0
    return now() - last >= seconds and (since is None or last >= since)


def main():
    # Stopped from outside, still stop the program and the stand-in.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("measure: stopped"))
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--floor-window", required=True,
                        help="the least Qt program showing a window like the main one, the floor of the start "
                             "and of the idle RSS")
    parser.add_argument("--profile", required=True)
    parser.add_argument("--speech", required=True, help="a short spoken WAV for the latency dictation")
    parser.add_argument("--long-audio", required=True, help="raw S16LE 16 kHz mono for the long dictation")
    parser.add_argument("--long-minutes", type=float, required=True)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--starts", type=int, default=7)
    parser.add_argument("--stop-seconds", type=int, default=60, help="the length of the stop path's dictations")
    parser.add_argument("--floor-capture", required=True, help="bench/floors/floor_capture of the same build")
    parser.add_argument("--floor-paste", required=True, help="bench/floors/floor_paste")
    parser.add_argument("--history-clips", type=int, default=1000)
    parser.add_argument("--floor-post", required=True, help="bench/floors/floor_post of the same build")
    parser.add_argument("--floor-waveform", required=True, help="bench/floors/floor_waveform of the same build")
    args = parser.parse_args()
    profile = args.profile
    os.makedirs(f"{profile}/config/parlendo", exist_ok=True)
    os.makedirs(f"{profile}/bin", exist_ok=True)

    desktop = Desktop()
    kept = f"{profile}/kept-audio"
    os.makedirs(kept, exist_ok=True)
    standin = Standin(args.standin, "local", f"{profile}/standin.log", ["--keep-audio", kept])
    point_at(standin, profile, args.program)
    program = Program(f"{profile}/bin/parlendo", profile)
    results = {}
    try:
        program.start(desktop)
        user = sign_in(program, standin)
        print(f"signed in as {user}", file=sys.stderr)
        program.stop()
        # The starts, the idle figures and the dictations all meet a full history.
        seed_history(profile, args.history_clips)
        results["history_clips"] = args.history_clips

        # Starts of a signed-in user, the program's files in the page cache, each followed by a start
        # of the floor the same way, so that both meet the same load.
        floor = Program(args.floor_window, profile)
        starts, floor_starts, maps, floor_maps = [], [], [], []
        for _ in range(args.starts):
            starts.append(program.start(desktop))
            maps.append(program.mapped)
            until(lambda: program.signed_in_user() == user, 20, "signed out after a restart")
            program.stop()
            floor_starts.append(floor.start(desktop))
            floor_maps.append(floor.mapped)
            floor.stop()
        results["starts"] = starts
        results["floor_window_starts"] = floor_starts
        results["start_maps"] = maps
        results["floor_window_maps"] = floor_maps

        # The floor of the idle figures: the minimal Qt program, idle the same way, its window shown and
        # then unmapped (it has no tray icon to hide it with).
        floor = Program(args.floor_window, profile)
        floor.start(desktop)
        desktop.focus_target()
        results["floor_idle"] = idle(floor, standin, args.idle_seconds)
        subprocess.run(["xdotool", "windowunmap", "--sync", str(floor.window)], check=True)
        results["floor_idle_tray"] = idle(floor, standin, args.idle_seconds)
        floor.stop()
        print(f"floor, idle: {results['floor_idle']}, unmapped: {results['floor_idle_tray']}", file=sys.stderr)

        started = now()
        program.start(desktop)
        until(lambda: quiet_for(standin, 3, started), 30, "the program kept talking to the stand-in")
        # Idle with the main window open while the user types elsewhere, then in the tray alone.
        desktop.focus_target()
        results["idle"] = idle(program, standin, args.idle_seconds)
        print(f"idle, window open: {results['idle']}", file=sys.stderr)
        click_tray_icon(program)
        until(lambda: not desktop.is_viewable(program.window), 10, "a tray click did not hide the window")
        results["idle_tray"] = idle(program, standin, args.idle_seconds)
        print(f"idle, in the tray: {results['idle_tray']}", file=sys.stderr)

        # The dictations with the main window open.
        program.stop()
        started = now()
        program.start(desktop)
        until(lambda: quiet_for(standin, 3, started), 30, "the program kept talking to the stand-in")
        results["floor_paste"], results["floor_stall"], results["floor_served"] = floor_paste(
            args.floor_paste, desktop, 5)
        print(f"floor paste: {results['floor_paste']}, stall after it: {results['floor_stall']}, "
              f"text served: {results['floor_served']}", file=sys.stderr)

        # The null sink's monitor is the microphone: keep it fed, and speak into it. The feeder asks for
        # a short latency: at the default one the null sink mixes up to 2 s ahead of the clock, so a
        # sound started at the press reaches its monitor before any recorder could have connected,
        # which no microphone does.
        feeder = subprocess.Popen(["paplay", "--raw", "--latency-msec=20", "-d", "parlendo_null", "/dev/zero"],
                                  stderr=subprocess.DEVNULL)
        spoken = []
        marked = f"{profile}/marked-speech.wav"
        add_marker(args.speech, marked)
        speak = lambda: spoken.append(subprocess.run(["paplay", "-d", "parlendo_null", marked]))
        runs = []
        for _ in range(5):
            runs.append(dictate(program, standin, desktop, speak, lambda: spoken, 60))
            runs[-1]["hotkey_to_first_audio"] = first_audio(kept, runs[-1]["speech_started"])
            spoken.clear()
            print(f"dictation: {runs[-1]}", file=sys.stderr)
        # The floor of the press: the same microphone opened and started the same way, in the same run.
        results["capture_floor"] = [capture_floor(args.floor_capture) for _ in range(7)]
        print(f"capture floor: {results['capture_floor']}", file=sys.stderr)
        # The floor of the recording's CPU: the two waves animated for as long as a dictation recorded.
        recorded = sorted(r["recording_seconds"] for r in runs)[len(runs) // 2]
        results["floor_recording_cpu"] = [floor_recording_cpu(args.floor_waveform, desktop, recorded)
                                          for _ in range(3)]
        print(f"floor_waveform, share of a core: {results['floor_recording_cpu']}", file=sys.stderr)
        results["stop_path"] = stop_path(program, standin, desktop, args.floor_post, kept, args.stop_seconds)
        feeder.terminate()
        results["dictations"] = runs
        program.stop()
        standin.stop()

        # The long dictation goes to the stand-in in scripted mode, whose canned replies come at once:
        # the local recogniser needs minutes for half an hour of speech, longer than the program waits
        # for a silent server. The upload, the part that weighs, is the same.
        standin = Standin(args.standin, "scripted", f"{profile}/standin-scripted.log")
        point_at(standin, profile, args.program)

        # The long dictation reads its audio from a file through ALSA as fast as the program takes it,
        # in a home of its own whose ALSA configuration makes that file the default capture device.
        # The sound server is out of its reach: ALSA would otherwise make the server the default.
        long_home = f"{profile}/long-home"
        os.makedirs(long_home, exist_ok=True)
        with open(f"{long_home}/.asoundrc", "w") as asoundrc:
            asoundrc.write(ASOUNDRC.format(infile=os.path.abspath(args.long_audio)))
        program.extra_env = {"HOME": long_home, "PULSE_SERVER": "unix:/nonexistent"}
        # The new stand-in knows nobody: start signed out, so that the sign-in sheet comes up.
        program.forget_sign_in()
        program.start(desktop)
        sign_in(program, standin, user)
        until(lambda: quiet_for(standin, 2), 30, "the program kept talking to the stand-in")
        # The whole file: capture keeps less than ALSA hands it at this speed.
        wanted = os.path.getsize(args.long_audio)
        read = lambda: audio_read(program.process.pid, args.long_audio) >= wanted
        rss_before = program.status("VmRSS") / 1024
        long_run = dictate(program, standin, desktop, lambda: None, read, 900)
        peak = program.status("VmHWM") / 1024
        # What the program keeps once the dictation is delivered and its uploads are over.
        until(lambda: quiet_for(standin, 3), 60, "the program kept talking to the stand-in")
        results["long"] = {"peak_rss_mib": peak, "rss_before_mib": rss_before,
                           "rss_after_mib": program.status("VmRSS") / 1024,
                           "method": long_run["method"], "captured_seconds": captured_seconds(program)}
        print(f"long dictation: {results['long']}", file=sys.stderr)
    finally:
        program.stop()
        standin.stop()
    json.dump(results, sys.stdout, indent=1)
    print()


# The capture device reads the file as fast as it is asked (the null device never blocks); plug
# converts it to whatever rate and sample format the program opens it with.
ASOUNDRC = """pcm.!default {{
  type plug
  slave {{
    pcm {{ type file slave.pcm "null" file "/dev/null" infile "{infile}" format "raw" }}
    format S16_LE
    rate 16000
    channels 1
  }}
}}
"""


def audio_read(pid, path):
    """How far the program has read into the audio file."""
    target = os.path.realpath(path)
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == target:
                with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                    return int(info.readline().split()[1])
        except (FileNotFoundError, OSError):
            continue
    return 0


def capture_floor(executable):
    """Seconds from before the connection to the record stream running, as floor_capture reports them."""
    result = subprocess.run([executable], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"measure: floor_capture failed: {result.stderr.strip()}")
    return float(result.stdout) / 1000


def captured_seconds(program):
    stopped = [e for e in program.log_entries() if e["event"] == "audioCapture.stopped"]
    return metadata_value(stopped[-1], "durationSec") if stopped else None


def metadata_value(entry, key):
    """A typed metadata value of a log entry, as {"string": {"_0": value}}."""
    typed = entry.get("metadata", {}).get(key, {})
    return next(iter(typed.values()), {}).get("_0") if typed else None


# The first words: what a dictation keeps of a sound that starts at the press. The speech of the
# dictations follows a marker: a 4 s ramp from -0.9 to 0.9, whose value tells where in it a
# recording began. Silence on the null sink is exact zeros, so a recording that began before the
# marker arrived shows zeros up to it.
MARKER_SECONDS = 4.0


def add_marker(speech, marked):
    """speech with the marker in front, at the speech's own rate."""
    with wave.open(speech) as source:
        params, frames = source.getparams(), source.readframes(source.getnframes())
    if params.sampwidth != 2 or params.nchannels != 1:
        sys.exit("measure: the speech is not 16-bit mono")
    count = int(MARKER_SECONDS * params.framerate)
    ramp = b"".join(int((-0.9 + 1.8 * i / count) * 32767).to_bytes(2, "little", signed=True) for i in range(count))
    with wave.open(marked, "wb") as target:
        target.setparams(params)
        target.writeframes(ramp + frames)


def marker_offset(samples, rate):
    """Seconds from the marker's start to the first recorded sample: negative when the recording
    began before the marker arrived. samples: 16-bit values."""
    first = next((i for i, value in enumerate(samples) if value != 0), None)
    if first is None:
        return None
    if first > 0:
        return -first / rate
    return (samples[0] / 32768 + 0.9) / 1.8 * MARKER_SECONDS


def wav_samples(path):
    with wave.open(path) as wav:
        data = wav.readframes(wav.getnframes())
        return [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data), 2)], wav.getframerate()


def first_audio(kept_folder, spoken_at):
    """The dictation's uploaded WAV (the newest kept): seconds from the press to its first sample,
    counted as if the marker reached the microphone at the moment it was started."""
    kept = sorted(os.listdir(kept_folder))
    if not kept:
        sys.exit("measure: the stand-in kept no audio")
    offset = marker_offset(*wav_samples(os.path.join(kept_folder, kept[-1])))
    if offset is None:
        sys.exit("measure: the uploaded audio holds no marker")
    return spoken_at + offset


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Quits the real program in the middle of dictations, again and again, and checks that it ends
with status 0 and that every dictation is either in the history or kept as a recording that the
next start offers.

Inside a desktop test session: signs in with the e-mail code the stand-in prints (as the
dictation test does), then round after round starts the program, begins a dictation and quits it
(SIGTERM, SIGINT, SIGHUP or the tray's Quit) at one of three moments: while it records, while the
stand-in holds its transcription unanswered, and as the stand-in's last reply reaches it (the
save and the paste).

    bash tools/desktop-session.sh /usr/bin/python3 tests/e2e/quit_e2e.py \
        --program build/default/parlendo --standin build/default/server/parlendo-standin
"""

import argparse
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dictation_e2e import (  # noqa: E402
    Desktop, Failure, Session, accessibility_bus, find_node, kept_recordings, label_texts, ok, run, run_flows, sign_in,
    tray_icon, visible_windows, wait_for)

MOMENTS = ["recording", "transcription", "paste"]
QUITS = ["SIGTERM", "tray", "SIGINT", "SIGHUP"]
ROUNDS = 9
CRASH_WORDS = ("Segmentation fault", "Aborted", "malloc", "double free", "terminate called", "AddressSanitizer")


class QuitSession(Session):
    def restart_program(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with open(self.app_log, "w") as log:
            self.app = subprocess.Popen([os.path.join(self.profile, "bin", "parlendo")], stdout=log,
                                        stderr=subprocess.STDOUT, env=env)
        self.processes.append(self.app)
        wait_for("the main window", lambda: find_node("push button", {"Record"}))
        self.bus_at_start = accessibility_bus(self.app.pid)

    def stalled_sessions(self):
        with open(self.standin_log) as f:
            return f.read().count("POST /v1/dictation/start -> stalled")

    def clip_ids(self):
        return [entry["id"] for entry in self.history_entries() or []]

    def kept_ids(self):
        return {os.path.splitext(name)[0] for name in kept_recordings(self) if name.endswith(".json")}


def make_speech(s):
    raw = os.path.join(s.profile, "speech-raw.wav")
    wav = os.path.join(s.profile, "speech.wav")
    run("espeak-ng", "-w", raw, "a sentence said just before the program is told to quit.")
    run("sox", raw, wav, "pad", "1.0", "0.3")
    return wav


def say(wav):
    if run("paplay", "-d", "parlendo_null", wav, timeout=60).returncode != 0:
        raise Failure("paplay could not play the sentence")


def start_dictation(s):
    Desktop.key("alt+space")
    wait_for("the program to listen", lambda: "Listening..." in label_texts())


def quit_program(s, how):
    if how == "tray":
        icon = wait_for("the tray icon", lambda: tray_icon(s))
        shown = visible_windows(s)
        run("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        wait_for("the tray menu", lambda: visible_windows(s) - shown, 10)
        # "Quit Parlendo" is picked by its key while the menu is open.
        Desktop.key("q")
    else:
        s.app.send_signal(getattr(signal, how))
    wait_for("the program to end", lambda: s.app.poll() is not None, 30)


def check_ended_cleanly(s, what):
    with open(s.app_log, errors="replace") as f:
        crashed = [line.strip() for line in f if any(word in line for word in CRASH_WORDS)]
    if s.app.returncode != 0 or crashed:
        raise Failure(f"{what}: the program ended with status {s.app.returncode}: {crashed[:3]}")


def check_offered(s):
    """The main window of the start says how many dictations were not transcribed."""
    count = len(s.kept_ids())
    if not count:
        return
    expected = "1 dictation was not transcribed." if count == 1 else f"{count} dictations were not transcribed."
    wait_for(f"the window to offer {count} kept recordings", lambda: expected in label_texts(), 20)
    wait_for("the Retry button", lambda: find_node("push button", {"Retry"}))


def dictate_and_quit(s, wav, moment, how):
    clips, kept = s.clip_ids(), s.kept_ids()
    if moment == "transcription":
        s.control("stall-next-session")
    stalled = s.stalled_sessions()
    known_replies = len(s.replies())
    start_dictation(s)
    say(wav)
    if moment != "recording":
        Desktop.key("alt+space")
    if moment == "transcription":
        wait_for("the stand-in to hold the transcription", lambda: s.stalled_sessions() > stalled)
    elif moment == "paste":
        # The polish is the dictation's last reply: the program saves and pastes the text now.
        wait_for("the stand-in's last reply",
                 lambda: any(r["target"].endswith("/polish") for r in s.replies()[known_replies:]), 60)
    quit_program(s, how)
    what = f"{how} during the {moment}"
    check_ended_cleanly(s, what)
    new_clips = [c for c in s.clip_ids() if c not in clips]
    new_kept = s.kept_ids() - kept
    if len(new_clips) + len(new_kept) != 1 or (moment != "paste" and new_clips):
        raise Failure(f"{what}: {len(new_clips)} new clips and {len(new_kept)} new kept recordings")
    where = "in the history" if new_clips else "kept as a recording"
    ok(f"{what}: status 0, the dictation is {where}")


def run_test(s):
    s.start_standin()
    s.feed_microphone()
    s.start_program()
    sign_in(s)
    wav = make_speech(s)
    for number in range(ROUNDS):
        moment = MOMENTS[number % len(MOMENTS)]
        how = QUITS[number % len(QUITS)]
        if number:
            s.restart_program()
            check_offered(s)
        dictate_and_quit(s, wav, moment, how)
    s.restart_program()
    check_offered(s)
    ok(f"the next start offers the {len(s.kept_ids())} kept recordings")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("quit_e2e: needs the desktop test session (tools/desktop-session.sh)", file=sys.stderr)
        return 1
    return run_flows(lambda: QuitSession(args), run_test)


if __name__ == "__main__":
    sys.exit(main())

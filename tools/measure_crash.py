#!/usr/bin/env python3
"""Ends the real program the moment after a dictation's paste, round after round, and counts the
delivered clips its history lost.

    usage: bash tools/desktop-session.sh /usr/bin/python3 tools/measure_crash.py --program build/default/parlendo \\
        --standin build/default/server/parlendo-standin [--kill-rounds 20] [--kill-ms 5-150] \\
        [--term-rounds 10] [--term-ms 0-300] [--disk]

Signs a new account in through the sign-in sheet, then each round: Alt+Space, a spoken sentence into
the null sink, Alt+Space; once Ctrl+V reaches the target window (the clip is delivered), a random
delay in the range and SIGKILL (or SIGTERM, whose exit status is kept); then a fresh start, which
puts what the earlier run left in its journal on the history file. The history then holds one clip
per delivered dictation, or the round lost some. A last, undisturbed run checks that every clip
reached the account.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from measure_desktop import Program, Standin, point_at, quiet_for, sign_in, until
from measure_x11 import Desktop, now


def milliseconds(text):
    low, high = text.split("-")
    return float(low) / 1000, float(high) / 1000


class Rounds:
    """The program under test and its folders."""

    def __init__(self, program, standin, desktop, speech):
        self.program, self.standin, self.desktop, self.speech = program, standin, desktop, speech
        self.folder = f"{program.profile}/data/Parlendo"
        self.delivered = 0

    def start(self):
        started = now()
        self.program.start(self.desktop)
        # A signed-in start talks to the server once its window is up; a dictation waits for that.
        until(lambda: quiet_for(self.standin, 2, started), 60, "the program kept talking to the stand-in")

    def history_ids(self):
        """The clips of the history file once the program has put its journal on it."""
        until(lambda: not os.path.exists(f"{self.folder}/transcription_history.journal"), 60,
              "the journal was never put on the history file")
        return self.saved_ids()

    def saved_ids(self):
        try:
            with open(f"{self.folder}/transcription_history.json") as file:
                return [entry["id"] for entry in json.load(file)]
        except FileNotFoundError:
            return []

    def dictate(self):
        """One dictation up to its paste; when the paste keys reached the target."""
        self.desktop.focus_target()
        self.desktop.press_hotkey()
        subprocess.run(["paplay", "-d", "parlendo_null", self.speech], check=True)
        self.desktop.press_hotkey()
        pasted = self.desktop.wait_for_paste_keys(120)
        if pasted is None:
            sys.exit("measure: no paste reached the target window")
        self.delivered += 1
        return pasted

    def stop(self):
        if self.program.process and self.program.process.poll() is None:
            self.end_after(now(), 0, signal.SIGTERM)

    def end_after(self, pasted, delay, signal_number):
        """The signal that long after the paste; the delay it really came at and the exit status."""
        left = pasted + delay - now()
        if left > 0:
            time.sleep(left)  # the delay under test
        sent = now()
        self.program.process.send_signal(signal_number)
        try:
            status = self.program.process.wait(60)
        except subprocess.TimeoutExpired:
            # Still running a minute later: ended the hard way, so that the rounds go on.
            status = "still running after 60 s"
            self.program.process.kill()
            self.program.process.wait()
        return sent - pasted, status

    def run(self, rounds, window, signal_number):
        """The rounds of one signal: delivered, lost, delays, exit statuses."""
        delivered_before, lost, delays, statuses = self.delivered, 0, [], []
        for number in range(rounds):
            pasted = self.dictate()
            delay, status = self.end_after(pasted, random.uniform(*window), signal_number)
            delays.append(delay)
            statuses.append(status)
            self.start()
            ids = self.history_ids()
            missing = self.delivered - len(set(ids))
            if len(set(ids)) != len(ids):
                sys.exit(f"measure: a clip is twice in the history: {ids}")
            if missing > lost:
                print(f"round {number + 1}: {missing - lost} clip(s) lost, {delay * 1000:.0f} ms after the paste",
                      file=sys.stderr)
                lost = missing
            print(f"{signal.Signals(signal_number).name} round {number + 1}: {delay * 1000:.0f} ms after the paste, "
                  f"exit status {status}, {len(ids)} clips in the history", file=sys.stderr)
        return {"rounds": rounds, "delivered": self.delivered - delivered_before, "lost": lost, "delays": delays,
                "statuses": statuses}


def fill(folder):
    """Writes a file into the folder until the disk takes no more."""
    with open(f"{folder}/filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 65536)
        except OSError:
            pass


def read_only(folder):
    """A read-only view of the folder laid over it: the program's files open for writing keep it busy
    for a remount, and are not what is under test."""
    subprocess.run(["mount", "--bind", folder, folder], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)


def disk_trouble(rounds, accounts, user):
    """A dictation into a full data folder and one into a read-only one, on a small tmpfs: each
    delivered, the user told, and the clip on the disk once there is room again."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    from dictation_e2e import label_texts  # the accessibility bus: only this part reads the window

    program, folder = rounds.program, rounds.folder
    rounds.stop()
    kept = folder + ".kept"
    os.rename(folder, kept)
    os.makedirs(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0700", "parlendo-measure", folder], check=True)
    results = {}
    try:
        shutil.copytree(kept, folder, dirs_exist_ok=True)
        program.extra_env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
        rounds.start()
        troubles = (("full", lambda: fill(folder), lambda: os.remove(f"{folder}/filler"), "the disk is full"),
                    ("read-only", lambda: read_only(folder), lambda: subprocess.run(["umount", "-l", folder], check=True),
                     "its folder is read-only"))
        for name, spoil, mend, reason in troubles:
            rounds.history_ids()
            spoil()
            rounds.dictate()
            notice = f"The clip history cannot be saved: {reason}."
            until(lambda: notice in label_texts(), 60, f"the user was not told: {notice}")
            mend()
            until(lambda: len(set(rounds.saved_ids())) == rounds.delivered, 60, "the clip never reached the disk")
            until(lambda: "The clip history is saved again." in label_texts(), 60, "the notice stayed")
            results[name] = f"delivered, told \"{notice}\", saved once there was room, told it is saved again"
            print(f"{name}: {results[name]}", file=sys.stderr)
        # What is on the disk now survives the end of the process.
        rounds.end_after(now(), 0, signal.SIGKILL)
        rounds.start()
        results["lost"] = rounds.delivered - len(set(rounds.history_ids()))
        check_account(rounds, accounts, user)
    finally:
        rounds.stop()
        subprocess.run(["umount", folder], check=True)
    return results


def check_account(rounds, accounts, user):
    """Left alone, the program sends the account whatever its queue still holds."""
    history = {clip.lower() for clip in rounds.history_ids()}
    until(lambda: history <= account_ids(accounts, user), 120, "clips never reached the account")
    return len(history)


def account_ids(path, user):
    try:
        with open(path) as file:
            return {entry["id"].lower() for entry in json.load(file)["users"].get(user, {}).get("history", [])}
    except (OSError, ValueError, KeyError):
        return set()


def summary(name, result, window):
    delays = [round(d * 1000) for d in result["delays"]]
    statuses = {status: result["statuses"].count(status) for status in sorted(set(result["statuses"]), key=str)}
    return (f"{name} {window[0] * 1000:.0f}-{window[1] * 1000:.0f} ms after the paste: {result['rounds']} rounds, "
            f"{result['delivered']} clips delivered, {result['lost']} lost; signal {min(delays, default=0)}-"
            f"{max(delays, default=0)} ms after the paste keys; exit statuses {statuses}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("measure: stopped"))
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--kill-rounds", type=int, default=20)
    parser.add_argument("--kill-ms", type=milliseconds, default="5-150")
    parser.add_argument("--term-rounds", type=int, default=10)
    parser.add_argument("--term-ms", type=milliseconds, default="0-300")
    parser.add_argument("--disk", action="store_true",
                        help="then a dictation into a full and one into a read-only data folder (needs root)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as profile:
        os.makedirs(f"{profile}/config/parlendo")
        os.makedirs(f"{profile}/bin")
        speech = f"{profile}/speech.wav"
        subprocess.run(["espeak-ng", "-w", speech, "a short note about the weather today."], check=True)
        desktop = Desktop()
        accounts = f"{profile}/accounts.json"
        standin = Standin(args.standin, "local", f"{profile}/standin.log", ["--account-state", accounts])
        point_at(standin, profile, args.program)
        program = Program(f"{profile}/bin/parlendo", profile)
        # The null sink's monitor is the microphone: keep it fed between the sentences.
        feeder = subprocess.Popen(["paplay", "--raw", "--latency-msec=20", "-d", "parlendo_null", "/dev/zero"],
                                  stderr=subprocess.DEVNULL)
        rounds = Rounds(program, standin, desktop, speech)
        try:
            program.start(desktop)
            user = sign_in(program, standin)
            until(lambda: quiet_for(standin, 2), 60, "the program kept talking to the stand-in")
            killed = rounds.run(args.kill_rounds, args.kill_ms, signal.SIGKILL)
            terminated = rounds.run(args.term_rounds, args.term_ms, signal.SIGTERM)
            uploaded = check_account(rounds, accounts, user)
            disk = disk_trouble(rounds, accounts, user) if args.disk else None
        finally:
            rounds.stop()
            feeder.terminate()
            standin.stop()
        print(summary("SIGKILL", killed, args.kill_ms))
        print(summary("SIGTERM", terminated, args.term_ms))
        print(f"account: all {uploaded} clips of the history uploaded")
        if disk:
            print(f"full data folder: {disk['full']}")
            print(f"read-only data folder: {disk['read-only']}")
            print(f"after both and a SIGKILL: {disk['lost']} clips lost; every clip in the account")
        if killed["lost"] or terminated["lost"] or any(status != 0 for status in terminated["statuses"]) or (disk and disk["lost"]):
            sys.exit(1)


if __name__ == "__main__":
    main()

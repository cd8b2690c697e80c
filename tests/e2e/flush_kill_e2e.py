#!/usr/bin/python3
"""Kills the real program again and again while it uploads a long queue of clips, and checks that
no clip is lost from the account or sent into it twice.

Inside a desktop test session: signs in with the e-mail code the stand-in prints (as the
dictation test does), quits, and leaves a queue of clips in the settings file where an earlier
version of the program kept it (the program moves it into the queue's own file). Then, round after round, starts the program, lets the stand-in
take a few more clips and kills the program with SIGKILL. After every kill each clip is either in
the account or still queued; after a last, undisturbed run every clip is in the account exactly
once and the queue is gone.

    bash tools/desktop-session.sh /usr/bin/python3 tests/e2e/flush_kill_e2e.py \
        --program build/default/parlendo --standin build/default/server/parlendo-standin
"""

import argparse
import json
import os
import plistlib
import random
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dictation_e2e import Failure, Session, ok, run_flows, sign_in, wait_for  # noqa: E402

CLIPS = 1500
KILLS = 10
QUEUE_KEY = "pendingAccountHistoryMutations"
LAST_REFRESH_KEY = "accountBootstrapLastRefresh"


def load_plist(path):
    try:
        with open(path, "rb") as f:
            return plistlib.load(f)
    except FileNotFoundError:
        return {}


def edit_plist(path, change):
    values = load_plist(path)
    change(values)
    with open(path, "wb") as f:
        plistlib.dump(values, f, fmt=plistlib.FMT_XML)


def queued_clip(i):
    clip_id = str(uuid.uuid4())
    entry = {"id": clip_id, "rawText": f"clip number {i}", "formattedText": f"Clip number {i}.",
             "formatId": "text", "timestamp": 787000000.0 + i}
    return {"id": clip_id, "kind": "upsert", "entry": entry, "queuedAt": 787100000.0 + i}


class KillSession(Session):
    def __init__(self, args):
        super().__init__(args)
        self.settings_file = os.path.join(self.config, "parlendo", "com.tessaro.parlendo.plist")
        self.cache_file = os.path.join(self.data, "Parlendo", "account_cache.plist")
        self.queue_file = os.path.join(self.data, "Parlendo", "account_upload_queue.jsonl")

    def restart_program(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data)
        with open(self.app_log, "a") as log:
            self.app = subprocess.Popen([os.path.join(self.profile, "bin", "parlendo")], stdout=log,
                                        stderr=subprocess.STDOUT, env=env)
        self.processes.append(self.app)
        self.bus_at_start = None  # this start is not on the accessibility bus

    def kill_program(self):
        self.app.kill()
        self.app.wait()

    def account_ids(self, user):
        try:
            with open(self.accounts) as f:
                history = json.load(f)["users"].get(user, {}).get("history", [])
        except (OSError, ValueError, KeyError):
            return []
        return [entry["id"] for entry in history]

    def queued_ids(self):
        ids = []
        for path in (self.settings_file, self.cache_file):
            stored = load_plist(path).get(QUEUE_KEY)
            if stored is not None:
                ids += [mutation["id"] for mutation in json.loads(stored)]
        return ids + list(self.journal_queue())

    def journal_queue(self):
        # One record a line: a queued change, or the removal of the change of that id queued then.
        queue = {}
        try:
            with open(self.queue_file) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return queue
        for line in lines:
            try:
                record = json.loads(line)
            except ValueError:
                continue  # a line the killed program did not finish
            if "removed" in record:
                if queue.get(record["removed"]) == record["queuedAt"]:
                    del queue[record["removed"]]
            else:
                queue.pop(record["id"], None)
                queue[record["id"]] = record["queuedAt"]
        return queue

    def allow_launch_refresh(self):
        # The launch's refresh, which starts the flush, waits 300 s after the last one: as if
        # that long had passed since the killed run.
        edit_plist(self.cache_file, lambda values: values.pop(LAST_REFRESH_KEY, None))


def check_nothing_lost(s, user, clip_ids, round_name):
    in_account = s.account_ids(user)
    queued = s.queued_ids()
    missing = set(clip_ids) - set(in_account) - set(queued)
    if missing:
        raise Failure(f"{round_name}: {len(missing)} clips neither in the account nor queued")
    twice = [clip_id for clip_id in set(in_account) if in_account.count(clip_id) > 1]
    if twice:
        raise Failure(f"{round_name}: {len(twice)} clips twice in the account")
    return len(set(in_account) & set(clip_ids))


def run_test(s):
    s.start_standin()
    s.start_program()
    user = sign_in(s)
    wait_for("the account to be cached", lambda: load_plist(s.cache_file).get("accountBootstrapSnapshot"))
    s.kill_program()

    clips = [queued_clip(i) for i in range(CLIPS)]
    clip_ids = [clip["id"] for clip in clips]
    edit_plist(s.settings_file, lambda values: values.update({QUEUE_KEY: json.dumps(clips).encode()}))
    ok(f"{CLIPS} clips queued in the settings file")

    rounds = random.Random(20)
    arrived = 0
    for kill in range(KILLS):
        s.allow_launch_refresh()
        s.restart_program()
        goal = min(CLIPS, arrived + rounds.randint(1, 150))
        wait_for(f"clip {goal} to arrive", lambda: len(set(s.account_ids(user)) & set(clip_ids)) >= goal,
                 timeout=60)
        s.kill_program()
        arrived = check_nothing_lost(s, user, clip_ids, f"after kill {kill + 1}")
        ok(f"kill {kill + 1}: {arrived} clips in the account, the rest still queued")
        if arrived == CLIPS:
            break
    if not os.path.exists(s.cache_file) or QUEUE_KEY in load_plist(s.settings_file):
        raise Failure("the queue was not moved out of the settings file")

    s.allow_launch_refresh()
    s.restart_program()
    wait_for("the queue to empty", lambda: not s.queued_ids(), timeout=120)
    s.kill_program()
    if check_nothing_lost(s, user, clip_ids, "at the end") != CLIPS:
        raise Failure("the queue emptied without every clip in the account")
    ok(f"every one of the {CLIPS} clips is in the account once, and nothing is left queued")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("flush_kill_e2e: needs the desktop test session (tools/desktop-session.sh)", file=sys.stderr)
        return 1
    return run_flows(lambda: KillSession(args), run_test)


if __name__ == "__main__":
    sys.exit(main())

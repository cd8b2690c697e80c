#!/usr/bin/python3
"""End-to-end test of a sign-in the sign-in service forgets, with the real program.

Signs in by e-mail code, then restarts the stand-in on the same port without its state, as when
the service has expired or revoked the session. The next dictation must paste nothing and bring
the sign-in sheet up; signing in again must make dictation work again. Drives the program from
outside, as dictation_e2e.py does, whose session and flows it uses.

    bash tools/desktop-session.sh /usr/bin/python3 tests/e2e/forgotten_session_e2e.py \\
        --program build/default/parlendo --standin build/default/server/parlendo-standin \\
        --text-field build/default/tests/paste_target
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictation_e2e as e2e  # noqa: E402


class Session(e2e.Session):
    def restart_standin_without_state(self):
        """Stops the stand-in and starts it again on the same port with an empty state."""
        standin = self.processes[0]
        standin.terminate()
        standin.wait(timeout=10)
        os.remove(self.accounts)
        port = self.url.rsplit(":", 1)[1]
        self.standin_log = os.path.join(self.profile, "standin-restarted.log")
        with open(self.standin_log, "w") as log:
            restarted = subprocess.Popen([self.args.standin, "--mode", "local", "--port", port, "--log-level",
                                          "info", "--account-state", self.accounts, "--test-control"],
                                         stdout=log, stderr=subprocess.STDOUT)
        self.processes[0] = restarted

        def listening():
            with open(self.standin_log) as f:
                if any(line.startswith("listening on ") for line in f):
                    return True
            if restarted.poll() is not None:
                raise e2e.Failure("the restarted stand-in exited")
            return False

        e2e.wait_for("the restarted stand-in to listen", listening)
        e2e.ok(f"the stand-in restarted on {self.url} without its state")


def dictate_after_the_session_was_forgotten(s, field):
    previous = "clipboard before the dictation with a forgotten session"
    s.set_clipboard(previous)
    before = field.current()
    e2e.Dictation(s, "this sentence was spoken after the sign-in service forgot the session.")
    e2e.wait_for("the sign-in sheet to come up", lambda: e2e.find_node("text", {"Email address"}), 60)
    e2e.wait_for("the stored sign-in state to lose its user", lambda: not (s.auth_state() or {}).get("userId"))
    e2e.ok("the forgotten session signed the program out and the sign-in sheet came up")
    # The dictation's failure is what ends it; by then anything delivered would be in the field.
    e2e.wait_for("the dictation to end", lambda: "pipeline.stopRecording.error" in s.log_text(), 60)
    if field.current() != before or e2e.Desktop.clipboard() != previous:
        raise e2e.Failure(f"something was delivered with a forgotten session: field {field.current()!r}")
    e2e.ok("nothing was pasted")


def flows(s):
    s.start_standin()
    s.feed_microphone()
    s.start_program()
    first = e2e.sign_in(s)
    field = s.open_text_field()
    s.restart_standin_without_state()
    dictate_after_the_session_was_forgotten(s, field)
    second = e2e.sign_in(s)
    if second == first:
        raise e2e.Failure(f"the stand-in without state gave the same user {first}")
    s.desktop.activate(field.window)
    e2e.dictate_and_paste(s, field, "signed in again, this dictation reaches the field.", e2e.batch_texts,
                          e2e.BATCH_EVENTS, "the dictation after signing in again")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--text-field", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("forgotten_session_e2e: needs the desktop test session (tools/desktop-session.sh)", file=sys.stderr)
        return 1
    return e2e.run_flows(lambda: Session(args), flows)


if __name__ == "__main__":
    sys.exit(main())

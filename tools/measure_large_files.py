#!/usr/bin/env python3
"""Start to the main window's first frame with 1 GB of random bytes as the history's journal and
as the upload queue, against starts without, alternating so that each meets the same load.

    bash tools/desktop-session.sh python3 tools/measure_large_files.py build/release/parlendo [starts]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_desktop import Program, seed_history  # noqa: E402
from measure_x11 import Desktop  # noqa: E402

FILES = {"journal": "transcription_history.journal", "queue": "account_upload_queue.jsonl"}


def main():
    program_path = os.path.abspath(sys.argv[1])
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    profile = tempfile.mkdtemp(prefix="parlendo-large-files.")
    try:
        os.makedirs(f"{profile}/config/parlendo")
        seed_history(profile, 1000)
        folder = f"{profile}/data/Parlendo"
        garbage = f"{profile}/garbage"
        subprocess.run(["dd", "if=/dev/urandom", f"of={garbage}", "bs=1M", "count=1024", "status=none"], check=True)
        desktop = Desktop()
        program = Program(program_path, profile)
        times = {"without": [], **{kind: [] for kind in FILES}}
        for _ in range(starts):
            for kind, values in times.items():
                # What the start before kept aside or left goes, so that each start meets the same files.
                for name in os.listdir(folder):
                    if any(name.startswith(file) for file in FILES.values()):
                        os.unlink(f"{folder}/{name}")
                if kind in FILES:
                    shutil.copy(garbage, f"{folder}/{FILES[kind]}")
                values.append(program.start(desktop))
                program.stop()
        without = statistics.median(times["without"])
        for kind, values in times.items():
            median = statistics.median(values)
            print(f"{kind}: {median * 1000:.0f} ms (median of {len(values)}; "
                  f"{min(values) * 1000:.0f}–{max(values) * 1000:.0f}); {median / without:.2f}× the start without")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()

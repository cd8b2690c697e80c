#!/usr/bin/env python3
"""Checks that every command README.md gives works as written after its own set-up.

Commands are the indented blocks and the inline code that starts with bash, cmake, ctest or cpack
(each part of an "a && b" chain on its own). Each is checked by what it runs: a script of tools/
must exist, parse, and know every option given to it; a preset, build target, label or fuzz target
it names must exist; a program under build/ must be built by a command before it in the same
paragraph (its set-up) and start. Cheap commands run for real: the label listings and the programs
under build/. Commands that take minutes (the run, test, measure and drive scripts) are checked
without running them.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

RUNNERS = ("bash", "cmake", "ctest", "cpack")
PROGRAMS = set()  # the executables the build makes, filled in by main


def paragraphs(text):
    """The README's paragraphs, with indented blocks as paragraphs of their own."""
    blocks, current = [], []
    for line in text.splitlines():
        if not line.strip():
            if current:
                blocks.append("\n".join(current))
            current = []
        else:
            current.append(line)
    if current:
        blocks.append("\n".join(current))
    return blocks


def is_program(span):
    """A path to a program of the build: build/PRESET/.../NAME with NAME an executable target."""
    return re.fullmatch(r"build/\w+/[\w/.-]+", span) is not None and os.path.basename(span) in PROGRAMS


def commands_of(paragraph):
    """The commands of one paragraph, in order."""
    if all(line.startswith("    ") for line in paragraph.splitlines()):
        spans = [line.strip() for line in paragraph.splitlines()]
    else:
        spans = re.findall(r"`([^`]+)`", paragraph.replace("\n", " "))
        spans = [s for s in spans if s.split(" ", 1)[0] in RUNNERS or "&&" in s or is_program(s)]
    found = []
    for span in spans:
        for part in span.split("&&"):
            words = shlex.split(part.strip())
            while words and re.match(r"^[A-Z_]+=", words[0]):
                words.pop(0)
            if words:
                found.append(words)
    return found


class Checker:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.failures = []
        with open(os.path.join(source, "CMakePresets.json")) as f:
            presets = json.load(f)
        self.configure = {p["name"]: p["binaryDir"].replace("${sourceDir}/", "") for p in presets["configurePresets"]}
        self.build_presets = {p["name"] for p in presets["buildPresets"]}
        self.test_presets = {p["name"] for p in presets.get("testPresets", [])}
        self._listing = None

    def fail(self, command, why):
        self.failures.append(f"`{shlex.join(command)}`: {why}")

    def run(self, command, **kwargs):
        return subprocess.run(command, cwd=self.source, capture_output=True, text=True, timeout=120, **kwargs)

    def listing(self):
        """The build's targets, as ninja lists them: "path: rule" lines."""
        if self._listing is None:
            self._listing = self.run(["ninja", "-C", self.build, "-t", "targets", "all"]).stdout.splitlines()
        return self._listing

    def executables(self):
        """The names of the programs the build links."""
        return {os.path.basename(line.split(":", 1)[0]) for line in self.listing() if "_EXECUTABLE_LINKER" in line}

    def targets(self):
        return {os.path.basename(line.split(":", 1)[0]) for line in self.listing()}

    def check(self, command, earlier):
        head = command[0]
        if head == "bash":
            self.check_script(command, earlier)
        elif head == "cmake":
            self.check_cmake(command)
        elif head == "ctest":
            self.check_ctest(command, earlier)
        elif head == "cpack":
            config = command[command.index("--config") + 1] if "--config" in command else ""
            if os.path.dirname(config) not in self.configure.values():
                self.fail(command, f"{config} is in no preset's build folder")
        elif head.startswith("build/"):
            self.check_program(command, earlier)
        else:
            self.fail(command, "this check does not know how to try it")

    def check_script(self, command, earlier):
        script = command[1] if len(command) > 1 else ""
        path = os.path.join(self.source, script)
        if not os.path.isfile(path):
            return self.fail(command, f"{script} does not exist")
        parsed = self.run(["bash", "-n", path])
        if parsed.returncode != 0:
            return self.fail(command, f"{script} does not parse: {parsed.stderr.strip()}")
        rest = command[2:]
        name = os.path.basename(script)
        if name == "desktop-session.sh":
            return self.check(rest, earlier) if rest else None
        with open(path) as f:
            text = f.read()
        if name == "run.sh":
            # Its options go to the stand-in, which must start with them.
            return self.check_standin_options(command, rest)
        if name == "fuzz.sh" and rest:
            if not os.path.isdir(os.path.join(self.source, "fuzz", rest[0])):
                self.fail(command, f"fuzz/{rest[0]} is no fuzz target")
        for word in rest:
            option = word.strip("[]").split("=", 1)[0]
            if option.startswith("--") and option not in text:
                self.fail(command, f"{script} knows no option {option}")

    def check_standin_options(self, command, options):
        if not options:
            return
        standin = os.path.join(self.build, "server", "parlendo-standin")
        state = os.path.join(self.build, "readme-check-accounts.json")
        if os.path.exists(state):
            os.remove(state)
        arguments = [a if a != "accounts.json" else state for a in options]
        process = subprocess.Popen([standin, "--mode", "scripted", "--port", "0", *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            first = process.stdout.readline()
            if not first.startswith("listening on"):
                self.fail(command, f"the stand-in does not start with {options}: {first.strip()}")
        finally:
            process.terminate()
            process.wait(timeout=10)
            if os.path.exists(state):
                os.remove(state)

    def check_cmake(self, command):
        if "--install" in command:
            folder = command[command.index("--install") + 1]
            if folder not in self.configure.values():
                self.fail(command, f"{folder} is no preset's build folder")
            return
        if "--preset" not in command:
            return self.fail(command, "names no preset")
        preset = command[command.index("--preset") + 1]
        known = self.build_presets if "--build" in command else self.configure
        if preset not in known:
            return self.fail(command, f"no such preset {preset}")
        if "--target" in command:
            target = command[command.index("--target") + 1]
            if target not in self.targets():
                self.fail(command, f"no build target {target}")

    def check_ctest(self, command, earlier):
        if "--preset" not in command or command[command.index("--preset") + 1] not in self.test_presets:
            return self.fail(command, "names no test preset")
        preset = command[command.index("--preset") + 1]
        # The tests exist once the whole preset is built.
        if not any(c[:1] == ["cmake"] and "--build" in c and preset in c and "--target" not in c for c in earlier):
            return self.fail(command, f"nothing before it in its paragraph builds the tests (cmake --build --preset {preset})")
        if preset != "default":
            return
        listing = self.run(command + ["-N"])
        total = re.search(r"Total Tests: (\d+)", listing.stdout)
        if listing.returncode != 0 or not total or int(total.group(1)) == 0:
            self.fail(command, "finds no tests: " + (listing.stdout + listing.stderr).strip()[-300:])

    def check_program(self, command, earlier):
        folder, _, relative = command[0].partition("/")[2].partition("/")
        preset = next((p for p, d in self.configure.items() if d == f"build/{folder}"), None)
        target = os.path.basename(relative)
        built = any(c[:1] == ["cmake"] and "--build" in c and preset in c and
                    ("--target" not in c or c[c.index("--target") + 1] == target) for c in earlier)
        if not built:
            return self.fail(command, f"nothing before it in its paragraph builds it (cmake --build --preset {preset})")
        program = os.path.join(self.build, relative)
        if folder != "default" or not os.access(program, os.X_OK):
            return self.fail(command, f"{command[0]} is not built by the {preset} preset")
        listing = ["--benchmark_list_tests"] if target.startswith("bench_") else ["--help"]
        started = self.run([program, *listing], env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
        if started.returncode != 0:
            self.fail(command, f"does not start: {started.stderr.strip()[-300:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    arguments = parser.parse_args()
    with open(os.path.join(arguments.source, "README.md")) as f:
        text = f.read()
    checker = Checker(arguments.source, arguments.build)
    PROGRAMS.update(checker.executables())
    count = 0
    for paragraph in paragraphs(text):
        earlier = []
        for command in commands_of(paragraph):
            checker.check(command, earlier)
            earlier.append(command)
            count += 1
    for failure in checker.failures:
        print("README:", failure)
    print(f"{count} commands checked, {len(checker.failures)} wrong")
    return 1 if checker.failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

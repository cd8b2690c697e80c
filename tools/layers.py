#!/usr/bin/env python3
"""Counts the includes between the folders of src/ and flags those that run upwards.

The layers are the folders that the comment at the top of src/CMakeLists.txt lists, highest first
(lines "#   NAME/  what it holds"); the files directly in src/ (the composition root) are above them
all. A file may include its own layer and the layers listed below it. Prints every folder-to-folder
dependency with its number of includes, marking the upward ones, and exits non-zero when there is
one, when src/ holds a folder the list leaves out, or when the README's list of layers differs.
  python3 tools/layers.py [--source DIR] [--layers FILE]
"""
import argparse
import collections
import pathlib
import re
import sys

LAYER_LINE = re.compile(r"^#\s+([a-z_]+)/\s")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ROOT = "(root)"


def listed_layers(cmake_lists):
    """The layers that open src/CMakeLists.txt, lowest first."""
    layers = []
    for line in cmake_lists.read_text().splitlines():
        if not line.startswith("#"):
            break
        match = LAYER_LINE.match(line)
        if match:
            layers.append(match.group(1))
    return list(reversed(layers))


def readme_layers(readme):
    """The folders the README's section Layout numbers, lowest first (its lines "N. `src/NAME/` ...")."""
    text = readme.read_text()
    start = text.find("\n## Layout\n")
    if start < 0:
        return []
    section = text[start + 1:].split("\n## ", 1)[0]
    names = re.findall(r"^\d+\. `src/([a-z_]+)/`", section, re.MULTILINE)
    return list(reversed(names))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path,
                        help="the source tree (default: this one)")
    parser.add_argument("--layers", type=pathlib.Path,
                        help="the CMakeLists.txt whose opening comment lists the layers (default: the tree's)")
    args = parser.parse_args()
    src = args.source / "src"
    layers = listed_layers(args.layers or src / "CMakeLists.txt")
    if not layers:
        sys.exit(f"{args.layers or src / 'CMakeLists.txt'} lists no layers")
    rank = {name: index for index, name in enumerate(layers)}
    rank[ROOT] = len(layers)

    print("Layers, highest first:")
    print(f"  {ROOT}")
    for name in reversed(layers):
        print(f"  {name}/")

    problems = 0
    unlisted = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in rank)
    for name in unlisted:
        print(f"src/{name}/ is in no layer")
        problems += 1

    counts = collections.Counter()
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        origin = parts[0] if len(parts) > 1 else ROOT
        for line in path.read_text(errors="replace").splitlines():
            match = INCLUDE.match(line)
            if not match:
                continue
            head, _, rest = match.group(1).partition("/")
            target = head if rest and head in rank else origin
            if target != origin:
                counts[(origin, target)] += 1

    print("\nIncludes between folders (from -> to: count):")
    upward_lines = upward_pairs = 0
    for (origin, target), count in sorted(counts.items(), key=lambda item: (-rank[item[0][0]], -rank[item[0][1]])):
        upward = rank.get(target, -1) > rank.get(origin, -1)
        print(f"  {origin} -> {target}: {count}{'   UPWARD' if upward else ''}")
        if upward:
            upward_lines += count
            upward_pairs += 1
    print(f"\nUpward: {upward_lines} includes in {upward_pairs} folder-to-folder dependencies")

    readme = args.source / "README.md"
    if args.layers is None and readme.exists() and readme_layers(readme) != layers:
        print("README.md's section Layout does not list the layers of src/CMakeLists.txt in the same order")
        problems += 1
    return 1 if upward_lines or problems else 0


if __name__ == "__main__":
    sys.exit(main())

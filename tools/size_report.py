#!/usr/bin/env python3
"""Where the bytes of the shipped program come from.

  size_report.py [WIN32_TREE] [--top N]

Links PlinthwoodX5.exe of the 32-bit tree (default build/win32) once more with a link map
(-Wl,-Map), into a temporary folder, checks that this gives the same bytes as the tree's
program, and sums the map's input sections: by output section, by library or object file,
and the N largest archive members.
"""
import argparse
import collections
import os
import re
import shlex
import subprocess
import sys
import tempfile


def relink_with_map(tree, folder):
    app = os.path.join(tree, "app")
    link = open(os.path.join(app, "CMakeFiles", "PlinthwoodX5.dir", "link.txt")).read()
    command = shlex.split(link.strip().splitlines()[-1])  # the compiler driver's line
    exe = os.path.join(folder, "PlinthwoodX5.exe")
    out = command.index("-o")
    command[out + 1] = exe
    command += [f"-Wl,-Map,{os.path.join(folder, 'PlinthwoodX5.map')}"]
    # The import library that CMake asks for is not wanted here.
    command = [a for a in command if not a.startswith("-Wl,--out-implib")]
    subprocess.run(command, cwd=app, check=True)
    return exe, os.path.join(folder, "PlinthwoodX5.map")


def input_sections(map_path):
    """(output section, input file, size) for each input section the map places."""
    output = None
    started = False
    for line in open(map_path, errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            started = True
            continue
        if not started:
            continue
        m = re.match(r"^(\.[\w$]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+", line)
        if m:
            output = m.group(1)
            continue
        m = re.match(r"^\s?(?:\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and output:
            size = int(m.group(1), 16)
            if size:
                yield output, os.path.basename(m.group(2)), size


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("tree", nargs="?", default=os.path.join(root, "build", "win32"))
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args(argv)
    program = os.path.join(args.tree, "app", "PlinthwoodX5.exe")
    with tempfile.TemporaryDirectory() as folder:
        exe, map_path = relink_with_map(args.tree, folder)
        if open(exe, "rb").read() != open(program, "rb").read():
            raise SystemExit(f"the link with a map differs from {program}: rebuild the tree")
        sections = collections.Counter()
        libraries = collections.Counter()
        members = collections.Counter()
        by_library = collections.defaultdict(collections.Counter)
        for output, source, size in input_sections(map_path):
            m = re.match(r"(lib[\w+]+\.a)\((.*)\)", source)
            library = m.group(1) if m else source
            sections[output] += size
            libraries[library] += size
            by_library[library][output] += size
            if m:
                members[(output, source)] += size
    size = os.path.getsize(program)
    print(f"{program}: {size} bytes ({size / 1024:.1f} KiB)")
    print("by section: " + ", ".join(f"{s} {n}" for s, n in sections.most_common()))
    print("by library or object (bytes; by section):")
    for library, n in libraries.most_common():
        parts = ", ".join(f"{s} {k}" for s, k in by_library[library].most_common())
        print(f"  {n:8d}  {library}  ({parts})")
    print(f"largest archive members:")
    for (output, source), n in members.most_common(args.top):
        print(f"  {n:8d}  {output:10s} {source}")


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Sorts the thread sanitizer's reports in test logs by whose code they touch.

A report is ours when an access it names (either access of a race; the
first stack of any other kind of report) was made by our own code: the
first frame of that stack outside the sanitizer's runtime lies in one of our
programs (an executable; Qt, GLib, libxcb and the C library are shared
libraries). A report wholly inside those libraries has no access of ours:
a hand-over inside Qt that the tool cannot see, since Qt is not built with
it. Those are counted and kept apart, never hidden: every report is written
to the output file of its kind.

  tsan-reports.py [--ours FILE] [--theirs FILE] LOG...

Prints one line of counts; exits 1 when a report of ours is found.
"""
import re
import sys

FRAME = re.compile(r"^\s+#\d+ .*\((?P<module>[^()+]+)\+0x[0-9a-f]+\)\s*$")
# The headers of the stacks that made an access.
ACCESS = re.compile(r"^\s+(Previous )?(atomic )?(read|write)s?\b.* (by|at) ", re.I)


def reports(text):
    block = None
    for line in text.splitlines():
        if line.startswith("WARNING: ThreadSanitizer:"):
            block = [line]
        elif block is not None:
            block.append(line)
            if line.startswith("SUMMARY: ThreadSanitizer:"):
                yield block
                block = None


def stacks(block):
    """(header, frames' modules) of each stack of a report."""
    header, modules = None, []
    for line in block[1:]:
        frame = FRAME.match(line)
        if frame:
            modules.append(frame.group("module").rsplit("/", 1)[-1])
            continue
        if line.strip() and not line.startswith("    "):
            if header is not None:
                yield header, modules
            header, modules = line, []
    if header is not None:
        yield header, modules


def first_caller(modules):
    for module in modules:
        if not module.startswith("libtsan.so"):
            return module
    return ""


def ours(module):
    return bool(module) and ".so" not in module


def is_ours(block):
    found = list(stacks(block))
    race = "data race" in block[0]
    made = [m for h, m in found if ACCESS.match(h)] if race else [m for _, m in found[:1]]
    return any(ours(first_caller(m)) for m in made)


def main(argv):
    out = {"ours": None, "theirs": None}
    logs = []
    it = iter(argv)
    for arg in it:
        if arg in ("--ours", "--theirs"):
            out[arg[2:]] = next(it)
        else:
            logs.append(arg)
    kept = {"ours": [], "theirs": []}
    for path in logs:
        with open(path, errors="replace") as f:
            for block in reports(f.read()):
                kept["ours" if is_ours(block) else "theirs"].append("\n".join(block))
    for kind, path in out.items():
        if path:
            with open(path, "w") as f:
                f.write("\n\n".join(kept[kind]) + ("\n" if kept[kind] else ""))
    print("thread sanitizer reports: %d with an access of our code, %d wholly inside the libraries"
          % (len(kept["ours"]), len(kept["theirs"])))
    return 1 if kept["ours"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Sorts the thread sanitizer's reports by whose code they touch.

A report is ours when an access it names was made by our own code: the
first frame of that access's stack outside the sanitizer's runtime lies in
a module of ours. Ours are the program's shared libraries (libtivra_lib.so,
libtivra_platform.so, any libtivra_*.so, as they are named wherever they are
linked from) and every executable (the program, its helpers, the test
programs: only ours are built with the sanitizer); Qt, GLib, libxcb, the
C++ and C libraries are shared libraries of other names. The accesses of a
report are the stacks the tool says were made by a thread: both accesses of
a race (and of a use after free), the acquisitions of a lock-order
inversion, the call of a mutex's misuse, of a signal-unsafe call in a
handler, of a leaked thread's creation; never where the memory, a mutex or
a thread was made for a report of another kind (a race inside Qt on memory
our code allocated is not ours). Every kind of report counts.

A report wholly inside those libraries has no access of ours: a hand-over
inside Qt that the tool cannot see, since Qt is not built with it. Those
are counted and kept apart, never hidden: every report is written to the
output file of its kind. A report the tool cut short, and a fatal error of
the tool itself, count as ours.

  tsan-reports.py [--ours FILE] [--theirs FILE] LOG_OR_FOLDER...

A folder stands for every file in it (the files of the tool's log_path).
Prints one line of counts; exits 1 when a report of ours is found.
"""
import os
import re
import sys

FRAME = re.compile(r"^\s+#\d+ .*\((?P<module>[^()+]+)\+0x[0-9a-f]+\)\s*$")
# The stacks that do not say what a thread did: where a block, a mutex, a
# file descriptor or a thread was made (a leaked thread's creation is its
# report's own subject, below), and a sleep the tool names.
ORIGIN = re.compile(r"^\s*(Location is |Mutex M\d+ .*created at|Thread T\d+ .*created by|"
                    r"File descriptor \d+ .*created by|As if synchronized via sleep)")
THREAD_LEAK = "thread leak"
RUNTIME = ("libtsan.so", "libclang_rt.tsan")
OWN_LIBRARY = re.compile(r"^libtivra_[A-Za-z0-9_]+\.so(\.[0-9.]+)?$")
FATAL = re.compile(r"^(FATAL: ThreadSanitizer|ThreadSanitizer: CHECK failed|ThreadSanitizer:DEADLYSIGNAL)")


def reports(text):
    """Each report as its lines; one cut short (no summary) ends where the
    next one or the log begins or ends."""
    block = None
    for line in text.splitlines():
        if line.startswith("WARNING: ThreadSanitizer:") or FATAL.match(line):
            if block is not None:
                yield block
            block = [line]
        elif block is not None:
            block.append(line)
            if line.startswith("SUMMARY: ThreadSanitizer:"):
                yield block
                block = None
    if block is not None:
        yield block


def stacks(block):
    """(header, frames' modules) of each stack of a report; the stack right
    below the warning line (a misuse's or a call's own) has that line for
    its header."""
    header, modules = block[0], []
    for line in block[1:]:
        frame = FRAME.match(line)
        if frame:
            modules.append(frame.group("module").rsplit("/", 1)[-1])
            continue
        if line.strip() and not line.startswith("    "):
            yield header, modules
            header, modules = line, []
    yield header, modules


def first_caller(modules):
    for module in modules:
        if not module.startswith(RUNTIME):
            return module
    return ""


def ours(module):
    if not module:
        return False
    return bool(OWN_LIBRARY.match(module)) or ".so" not in module


def made(block):
    """The stacks of what threads did in a report."""
    leak = THREAD_LEAK in block[0]
    return [m for h, m in stacks(block) if m and (leak or not ORIGIN.match(h))]


def is_ours(block):
    if FATAL.match(block[0]) or not block[-1].startswith("SUMMARY: ThreadSanitizer:"):
        return True
    return any(ours(first_caller(m)) for m in made(block))


def files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if os.path.isfile(os.path.join(path, name)):
                    yield os.path.join(path, name)
        elif os.path.exists(path):
            yield path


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
    for path in files(logs):
        with open(path, errors="replace") as f:
            for block in reports(f.read()):
                kept["ours" if is_ours(block) else "theirs"].append("(%s)\n%s" % (path, "\n".join(block)))
    for kind, path in out.items():
        if path:
            with open(path, "w") as f:
                f.write("\n\n".join(kept[kind]) + ("\n" if kept[kind] else ""))
    print("thread sanitizer reports: %d with an access of our code, %d wholly inside the libraries"
          % (len(kept["ours"]), len(kept["theirs"])))
    return 1 if kept["ours"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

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

A race between our code's calls into Qt's containers (strings, byte arrays,
lists, hashes, maps, their shared array data) is ours too: two of our
threads appending to one QString race in Qt's memcpy and realloc, called by
QString, called by us. The tool's stack of an access made inside an
uninstrumented library shows only the library's function that called the
tool (a container's append, its reallocation, its free) and then the
instrumented frames under it, whichever functions of the library lay
between: a report counts so when each of its accesses is a container's
with a function of ours right under it (one made on a thread of Qt's own,
with no frame of ours, leaves the report Qt's). Any other function of Qt's
there leaves that access Qt's, and so does Qt's or the C++ library's code
that a template or an inline function of theirs put into our module (a
concurrent task's run, a future's result): Qt's own lists and maps, under
its own locks, grow there.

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

# "    #3 function location (module+0xoffset)": the location is a path with a
# line, or <null>; a function's name may hold spaces.
FRAME = re.compile(r"^\s+#\d+ (?P<function>.*) \S+ \((?P<module>[^()+]+)\+0x[0-9a-f]+\)\s*$")
# The stacks that do not say what a thread did: where a block, a mutex, a
# file descriptor or a thread was made (a leaked thread's creation is its
# report's own subject, below), and a sleep the tool names.
ORIGIN = re.compile(r"^\s*(Location is |Mutex M\d+ .*created at|Thread T\d+ .*created by|"
                    r"File descriptor \d+ .*created by|As if synchronized via sleep)")
THREAD_LEAK = "thread leak"
RUNTIME = ("libtsan.so", "libclang_rt.tsan")
QT_LIBRARY = re.compile(r"^libQt\d")
# Qt's containers and the shared array data under them, by the function's
# qualified name (a member, a template's instance, QtPrivate's array ops).
CONTAINER = re.compile(r"^(QtPrivate::)?(QString|QByteArray|QList|QVector|QStringList|QByteArrayList|QHash|QMultiHash|"
                       r"QHashPrivate|QMap|QMultiMap|QMapData|QSet|QVarLengthArray|QArrayData|QTypedArrayData|"
                       r"QArrayDataPointer|Q[A-Za-z]*ArrayOps)\b(::|<|\()")
# Functions of Qt's and of the C++ library's headers, wherever compiled.
HEADER_FUNCTION = re.compile(r"^(Qt[A-Z]\w*::|Q[A-Z]\w*(::|<)|std::|__gnu_cxx::)")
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
    """(header, frames' (module, function)) of each stack of a report; the stack right
    below the warning line (a misuse's or a call's own) has that line for
    its header."""
    header, modules = block[0], []
    for line in block[1:]:
        frame = FRAME.match(line)
        if frame:
            modules.append((frame.group("module").rsplit("/", 1)[-1], frame.group("function")))
            continue
        if line.strip() and not line.startswith("    "):
            yield header, modules
            header, modules = line, []
    yield header, modules


def first_caller(frames):
    """The module of the first frame past the tool's runtime."""
    for module, function in frames:
        if not module.startswith(RUNTIME):
            return module
    return ""


def container_call_of_ours(frames):
    """Whether the first frame past the tool's runtime is one of Qt's
    containers, and the first past those a function of ours."""
    inside = False
    for module, function in frames:
        if module.startswith(RUNTIME):
            continue
        if QT_LIBRARY.match(module) and CONTAINER.match(function):
            inside = True
            continue
        return inside and ours(module) and not HEADER_FUNCTION.match(function)
    return False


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
    stacks = made(block)
    if any(ours(first_caller(m)) for m in stacks):
        return True
    return bool(stacks) and all(container_call_of_ours(m) for m in stacks)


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

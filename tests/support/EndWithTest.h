#pragma once

// What a test program starts ends when the program ends, however it ends: a
// failed check, a sanitizer's stop, a crash, kill -9. A child started through
// these is sent SIGTERM by the kernel the moment the thread that started it
// is gone (PR_SET_PDEATHSIG; Xvfb removes its lock file on SIGTERM). Start
// children from the thread that lives as long as they should (the test's main
// thread): a worker thread that ends takes its children with it.

#include <QProcess>

#include <sys/types.h>

namespace tivra::test {

// For a QProcess before start().
void endWithTest(QProcess &process);

// For a child forked by hand: call it in the child before exec, with the
// parent's pid taken before fork(). Only async-signal-safe calls; ends the
// child at once when the parent is gone already.
void endWithParent(pid_t parent);

} // namespace tivra::test

// Linked into every test program of a ThreadSanitizer build
// (TIVRA_SANITIZE=thread), nowhere else.
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory until it calls exec. ThreadSanitizer's clone
// interceptor treats that child like a forked one and, when the parent has
// more than one thread, switches the child's thread off (ignores its
// accesses, synchronisation and reports) in the hope that it execs soon. The
// child shares the parent's memory, and with it the state of the thread that
// started the program: from the first program a test starts on, that thread
// (the test's main thread) is left switched off for good. Its later writes
// and its hand-overs to pool threads are no longer seen, and every pool
// thread's access to memory the main thread wrote before the start is
// reported as a race (stale stack frames of earlier test functions, test data
// tags, the fake desktop); races of the main thread itself are never reported.
//
// This clone takes the place of the C library's for the test programs (the
// executable comes first in the symbol lookup, before the sanitizer's
// interceptor). A shared-memory child becomes a forked one, as the sanitizer
// does with vfork itself: fork() goes through ThreadSanitizer's own fork
// handling, which leaves the parent whole, and the child, in its own copy of
// the memory, runs the start function to its exec. The process's descriptor
// that CLONE_PIDFD would have given is opened for it. Every other clone goes
// to the C library unchanged.

#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

namespace {

using CloneFunction = int (*)(int (*)(void *), void *, int, void *, ...);

CloneFunction libcClone()
{
    static const CloneFunction real = [] {
        void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void *found = libc ? dlsym(libc, "clone") : nullptr;
        if (!found) {
            std::fprintf(stderr, "ThreadSanitizerClone: the C library's clone was not found\n");
            std::abort();
        }
        return reinterpret_cast<CloneFunction>(found);
    }();
    return real;
}

} // namespace

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);

    const int sharedChild = CLONE_VM | CLONE_VFORK;
    const int handled = sharedChild | CLONE_PIDFD | 0xff;  // 0xff: the child's exit signal
    if ((flags & sharedChild) != sharedChild || (flags & ~handled) != 0 || (flags & 0xff) != SIGCHLD)
        return libcClone()(fn, stack, flags, arg, parentTid, tls, childTid);

    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg));
    if (pid < 0)
        return -1;
    if (flags & CLONE_PIDFD) {
        const long pidfd = syscall(SYS_pidfd_open, pid, 0);
        if (pidfd < 0) {
            const int error = errno;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            errno = error;
            return -1;
        }
        *reinterpret_cast<int *>(parentTid) = int(pidfd);
    }
    return pid;
}

#endif

// Reports of the kinds other than a race, made by code in a shared library
// of the program's own name (libtivra_*.so, as the product's libraries are
// named; built for the races program only). check-races.sh runs each and
// fails unless the report is counted as our own code's: the verdict must
// see the program's code in whichever of its libraries it lies, and in
// every kind of report.

#include <mutex>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#define OWN_CALL __attribute__((visibility("default"), noinline, noipa))

namespace {

std::mutex first;
std::mutex second;
pthread_mutex_t neverLocked = PTHREAD_MUTEX_INITIALIZER;
void *volatile allocated;

void allocateInHandler(int)
{
    allocated = malloc(16);
    free(allocated);
}

} // namespace

namespace tsan_selftest {

// The two orders of one pair of mutexes, one after the other: no deadlock
// in this run, one as soon as two threads take them at once.
OWN_CALL void lockFirstThenSecond()
{
    const std::lock_guard<std::mutex> a(first);
    const std::lock_guard<std::mutex> b(second);
}

OWN_CALL void lockSecondThenFirst()
{
    const std::lock_guard<std::mutex> a(second);
    const std::lock_guard<std::mutex> b(first);
}

OWN_CALL void unlockUnlockedMutex()
{
    pthread_mutex_unlock(&neverLocked);
}

// The handler allocates: malloc is not async-signal-safe.
OWN_CALL void allocateInSignalHandler()
{
    signal(SIGUSR1, allocateInHandler);
    raise(SIGUSR1);
    signal(SIGUSR1, SIG_DFL);
}

} // namespace tsan_selftest

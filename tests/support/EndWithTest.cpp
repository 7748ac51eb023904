#include "support/EndWithTest.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tivra::test {

void endWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent ended between fork() and prctl(): no signal comes for that.
    if (::getppid() != parent)
        ::_exit(127);
}

void endWithTest(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] { endWithParent(parent); });
}

} // namespace tivra::test

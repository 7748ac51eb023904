#pragma once

// A private Xvfb for one test process. Synthetic input changes server-wide
// state (held keys, lock modifiers, the pointer, the keyboard focus), so two
// tests typing on one shared display can corrupt each other's chords. A test
// that injects input starts its own server and points DISPLAY at it before
// the application object exists; without Xvfb it stays on the display it was
// given.

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tivra::test {

class X11TestServer
{
public:
    X11TestServer() = default;
    ~X11TestServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    X11TestServer(const X11TestServer &) = delete;
    X11TestServer &operator=(const X11TestServer &) = delete;

    // Starts Xvfb on a display number it picks itself (-displayfd) and sets
    // DISPLAY. False, with DISPLAY unchanged, when it cannot start.
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const QByteArray fd = QByteArray::number(fds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return false;
        }
        // Xvfb writes the display number once it accepts connections; the
        // pipe closes without one when it fails.
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        ::close(fds[0]);
        bool ok = false;
        number.toInt(&ok);
        if (!ok) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return false;
        }
        ::setenv("DISPLAY", (":" + number).constData(), 1);
        return true;
    }

private:
    pid_t m_pid = -1;
};

} // namespace tivra::test

// main() of a test that injects input: it runs on a private Xvfb of its own
// (see above), on the xcb platform, in its own HOME and XDG folders. AppClass
// is QGuiApplication or QApplication. Without any X display it says so and
// passes, as the test command always provides one.
#define TIVRA_TEST_MAIN_OWN_X11(TestObject, AppClass)                          \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {                          \
            std::puts("SKIP: no X display (the test command starts Xvfb)");    \
            return 0;                                                          \
        }                                                                      \
        ::tivra::test::X11TestServer server;                                   \
        server.start();                                                        \
        qputenv("QT_QPA_PLATFORM", "xcb");                                     \
        ::tivra::test::prepareIsolatedEnvironment(#TestObject);                \
        AppClass app(argc, argv);                                              \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return QTest::qExec(&tc, argc, argv);                                  \
    }

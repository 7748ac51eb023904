#pragma once

// A private Xvfb for one test process. Synthetic input changes server-wide
// state (held keys, lock modifiers, the pointer, the keyboard focus), so two
// tests typing on one shared display can corrupt each other's chords. A test
// that injects input starts its own server and points DISPLAY at it before
// the application object exists; without Xvfb it stays on the display it was
// given.

#include "support/EndWithTest.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QSignalSpy>
#include <QTest>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <cstdio>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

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
    //
    // With monitors > 1 the server's one screen is that many 1920x1080
    // monitors side by side (RandR monitors, which Qt, the window manager
    // and the platform layer all take for the screens), the first one
    // primary. The server then never resets: a reset, when its last client
    // leaves, forgets the monitors before the application has connected.
    bool start(int monitors = 1)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const QByteArray fd = QByteArray::number(fds[1]);
        const QByteArray size = QByteArray::number(kMonitorWidth * monitors) + 'x'
                                + QByteArray::number(kMonitorHeight) + "x24";
        const char *argv[] = {"Xvfb", "-displayfd", fd.constData(), "-screen", "0", size.constData(),
                              "-nolisten", "tcp", monitors > 1 ? "-noreset" : nullptr, nullptr};
        // Forked by hand (posix_spawn cannot ask for the parent's death
        // signal): the server ends with this program however it ends.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            endWithParent(parent);
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
            ::execvp("Xvfb", const_cast<char **>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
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
        if (monitors > 1 && !splitIntoMonitors(":" + number, monitors)) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return false;
        }
        ::setenv("DISPLAY", (":" + number).constData(), 1);
        return true;
    }

    static constexpr int kMonitorWidth = 1920;
    static constexpr int kMonitorHeight = 1080;

private:
    // Defines the monitors on the server of `display`. The first one holds
    // the server's output, so the server lists no monitor of its own for it.
    static bool splitIntoMonitors(const QByteArray &display, int count)
    {
        xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
        const auto done = [c](bool ok) {
            xcb_disconnect(c);
            return ok;
        };
        if (xcb_connection_has_error(c))
            return done(false);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        xcb_randr_get_screen_resources_current_reply_t *resources = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        if (!resources)
            return done(false);
        const bool hasOutput = xcb_randr_get_screen_resources_current_outputs_length(resources) > 0;
        xcb_randr_output_t output = hasOutput ? *xcb_randr_get_screen_resources_current_outputs(resources) : 0;
        free(resources);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "TEST-" + QByteArray::number(i + 1);
            xcb_intern_atom_reply_t *atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
            if (!atom)
                return done(false);
            xcb_randr_monitor_info_t info;
            std::memset(&info, 0, sizeof info);
            info.name = atom->atom;
            free(atom);
            info.primary = i == 0;
            info.nOutput = i == 0 && hasOutput ? 1 : 0;
            info.x = int16_t(i * kMonitorWidth);
            info.width = kMonitorWidth;
            info.height = kMonitorHeight;
            info.width_in_millimeters = 508;  // 96 dpi
            info.height_in_millimeters = 286;
            // The request is put together here: libxcb-randr's own
            // xcb_randr_set_monitor() sends one that xcb refuses as too long
            // (it closes the connection with XCB_CONN_CLOSED_REQ_LEN_EXCEED).
            static const xcb_protocol_request_t request = {3, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
            xcb_randr_set_monitor_request_t head;
            std::memset(&head, 0, sizeof head);
            head.window = root;
            struct iovec parts[5];
            parts[2] = {&head, sizeof head};
            parts[3] = {&info, sizeof info};
            parts[4] = {&output, info.nOutput * sizeof output};
            const xcb_void_cookie_t cookie = {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
            if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
                free(error);
                return done(false);
            }
        }
        return done(!xcb_connection_has_error(c));
    }

    pid_t m_pid = -1;
};

} // namespace tivra::test

// main() of a test that injects input: it runs on a private Xvfb of its own
// (see above), on the xcb platform, in its own HOME and XDG folders. AppClass
// is QGuiApplication or QApplication. Without any X display (the test
// command starts Xvfb when it is installed) it cannot run: in CI (CI=true)
// it fails, elsewhere it says so and is counted skipped.
#define TIVRA_TEST_MAIN_OWN_X11(TestObject, AppClass) TIVRA_TEST_MAIN_OWN_X11_MONITORS(TestObject, AppClass, 1)

// The same on a private Xvfb of that many monitors side by side.
#define TIVRA_TEST_MAIN_OWN_X11_MONITORS(TestObject, AppClass, monitors)       \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {                          \
            const bool ci = qEnvironmentVariable("CI") == QLatin1String("true"); \
            std::printf("%s: " #TestObject " cannot run: no X display (the "    \
                        "test command starts Xvfb)\n", ci ? "FAIL" : "SKIP");   \
            return ci ? 1 : 0;                                                 \
        }                                                                      \
        ::tivra::test::X11TestServer server;                                   \
        /* A copy of the test program started by it stays on its display. */  \
        if (qEnvironmentVariableIsEmpty(::tivra::test::kChildHomeVariable))    \
            server.start(monitors);                                            \
        qputenv("QT_QPA_PLATFORM", "xcb");                                     \
        ::tivra::test::prepareIsolatedEnvironment(#TestObject);                \
        AppClass app(argc, argv);                                              \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return QTest::qExec(&tc, argc, argv);                                  \
    }

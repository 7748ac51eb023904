#pragma once

// A private X server for one desktop test: Xvfb on a display number it picks
// itself, optionally with openbox as an EWMH window manager, and the x11
// desktop services connected to it. Tests about focus and stacking run here
// rather than on the shared test display, where other tests' windows come and
// go. Probes started while a UseDisplay is alive open their windows here.

#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Control.h"
#include "platform/x11/X11Events.h"
#include "platform/x11/X11Windows.h"
#include "support/CannotRun.h"
#include "support/EndWithTest.h"
#include "support/OpenboxReady.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace tivra::test {

struct X11Desk
{
    explicit X11Desk(const QByteArray &display)
        : connection(display), windows(connection), control(connection, windows), events(connection, windows),
          capture(connection, windows)
    {
    }
    platform::x11::X11Connection connection;
    platform::x11::X11Windows windows;
    platform::x11::X11WindowControl control;
    platform::x11::X11WinEvents events;
    platform::x11::X11Capture capture;
};

class X11TestDisplay
{
public:
    X11TestDisplay() = default;
    X11TestDisplay(const X11TestDisplay &) = delete;
    X11TestDisplay &operator=(const X11TestDisplay &) = delete;
    ~X11TestDisplay() { stop(); }

    static bool hasOpenbox() { return programInstalled("openbox"); }

    // Starts the server (and the window manager); false with the reason in error().
    bool start(bool withWindowManager)
    {
        m_server = std::make_unique<QProcess>();
        endWithTest(*m_server);
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        m_server->setStandardErrorFile(QProcess::nullDevice());
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        m_server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_server->waitForStarted(10000))
            return fail("Xvfb did not start");
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_server->waitForReadyRead(20000))
                return fail("Xvfb did not report its display");
            out += m_server->readAllStandardOutput();
        }
        m_display = ':' + out.trimmed();
        m_desk = std::make_unique<X11Desk>(m_display);
        if (!m_desk->connection.isValid())
            return fail("cannot connect to the private display");
        if (withWindowManager) {
            m_wm = std::make_unique<QProcess>();
            endWithTest(*m_wm);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
            m_wm->setProcessEnvironment(env);
            m_wm->setStandardOutputFile(QProcess::nullDevice());
            m_wm->setStandardErrorFile(QProcess::nullDevice());
            m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (!m_wm->waitForStarted(10000))
                return fail("openbox did not start");
            if (!QTest::qWaitFor([this] { return m_desk->windows.hasWindowManager(); }, 20000))
                return fail("openbox did not announce itself");
            if (!openboxFramesNewWindows(m_display))
                return fail("openbox does not frame new windows");
        }
        return true;
    }

    void stop()
    {
        m_desk.reset();
        for (auto *p : {&m_wm, &m_server}) {
            if (*p && (*p)->state() != QProcess::NotRunning) {
                (*p)->terminate();
                if (!(*p)->waitForFinished(5000)) {
                    (*p)->kill();
                    (*p)->waitForFinished(5000);
                }
            }
            p->reset();
        }
    }

    // The desktop services and their connection go; the server stays.
    void closeDesk() { m_desk.reset(); }

    QByteArray display() const { return m_display; }
    QString error() const { return m_error; }
    X11Desk &desk() { return *m_desk; }

private:
    bool fail(const char *why)
    {
        m_error = QString::fromLatin1(why);
        return false;
    }

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<X11Desk> m_desk;
    QByteArray m_display;
    QString m_error;
};

// Points DISPLAY at another server for the child processes started meanwhile.
class UseDisplay
{
public:
    explicit UseDisplay(const QByteArray &display) : m_previous(qgetenv("DISPLAY")) { qputenv("DISPLAY", display); }
    ~UseDisplay() { qputenv("DISPLAY", m_previous); }
    UseDisplay(const UseDisplay &) = delete;
    UseDisplay &operator=(const UseDisplay &) = delete;

private:
    QByteArray m_previous;
};

} // namespace tivra::test

#pragma once

// openbox on the X server of $DISPLAY, for tests that want a window manager:
// it frames the windows and keeps the active window as a desktop does.
//
// start() reports failures through QTest and returns early; the caller checks
// QTest::currentTestFailed().

#include "platform/Platform.h"
#include "support/CannotRun.h"
#include "support/EndWithTest.h"
#include "support/OpenboxReady.h"

#include <QList>
#include <QPair>
#include <QProcess>
#include <QTest>

#include <optional>

namespace tivra::test {

class OpenboxProcess
{
public:
    OpenboxProcess() = default;
    ~OpenboxProcess() { stop(); }
    OpenboxProcess(const OpenboxProcess &) = delete;
    OpenboxProcess &operator=(const OpenboxProcess &) = delete;

    static bool installed() { return programInstalled("openbox"); }

    // Starts openbox and returns once it frames `window` and each of
    // `alsoFramed`, mapped top-level windows that are already up (a
    // rectangle then includes the frame): a click into a window the manager
    // has not taken yet focuses nothing.
    void start(platform::WindowId window, const QList<platform::WindowId> &alsoFramed = {})
    {
        namespace p = tivra::platform;
        QList<QPair<p::WindowId, std::optional<p::WinRect>>> bare;
        for (const p::WindowId w : QList<p::WindowId>{window} + alsoFramed) {
            bare.append({w, p::current().windows().windowRect(w)});
            QVERIFY(bare.last().second);
        }
        endWithTest(m_process);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(m_process.waitForStarted(10000));
        for (const auto &[w, rect] : std::as_const(bare))
            QTRY_VERIFY_WITH_TIMEOUT(p::current().windows().windowRect(w) != rect, 20000);
        QVERIFY2(openboxFramesNewWindows(QByteArray()), "openbox does not frame new windows");
    }

    // The window manager's process, 0 when it does not run.
    qint64 processId() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};

} // namespace tivra::test

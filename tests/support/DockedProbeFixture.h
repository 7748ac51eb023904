#pragma once

// Docking on a real X server: a desk probe dressed as WeChat's main window,
// framed by openbox, and the dock beside it wired as the shell wires it (the
// program's host window, the script controller, the dock manager).
//
// A test class derives from it after QObject and calls the steps from
// initTestCase and cleanupTestCase. The steps report failures through QTest
// and return early; the caller checks QTest::currentTestFailed().

#include "support/DeskProbe.h"
#include "support/OpenboxProcess.h"

#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "platform/Platform.h"
#include "sending/ScriptController.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace tivra::test {

class DockedProbeFixture
{
protected:
    // Docking offered for WeChat alone, with the search bar; then the probe
    // and, once its window is up, openbox. Returns when openbox frames the
    // probe's window and the probe has the focus.
    void startFramedChat()
    {
        for (const QString &key : AppSettings::dockAppKeys())
            AppSettings::instance().setDockAppEnabled(key, false);
        AppSettings::instance().setDockAppEnabled(QStringLiteral("wechat"), true);
        AppSettings::instance().setDockSearchbarEnabled(true);

        DeskProbe::Options o;
        o.processName = QStringLiteral("Weixin.exe");
        o.resClass = QStringLiteral("Qt51514QWindowIcon");
        o.title = QStringLiteral("微信");
        o.geometry = QRect(200, 120, 900, 600);
        m_chat = std::make_unique<DeskProbe>();
        QVERIFY2(m_chat->start(o), qPrintable(m_chat->errorString()));
        m_openbox.start(m_chat->windowId());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_chat->focus());
    }

    // The host window, the controller and the dock manager (reading library
    // where given); sends go to the docked chat window. The dock is not
    // enabled yet.
    void startDock(DockLibrary *library = nullptr)
    {
        m_controller = std::make_unique<ScriptController>();
        m_host = std::make_unique<QWidget>();
        m_host->setWindowTitle(QStringLiteral("Tivra"));
        m_host->resize(385, 600);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        QVERIFY(m_chat->focus()); // the chat window in front again
        m_dock = std::make_unique<DockManager>(m_controller.get(), m_host.get());
        if (library)
            m_dock->setLibrary(library);
        m_controller->setDockManager(m_dock.get());
    }

    void stopDockAndChat()
    {
        if (m_controller)
            m_controller->setDockManager(nullptr);
        m_dock.reset();
        m_host.reset();
        m_controller.reset();
        if (m_chat)
            m_chat->stop();
        m_openbox.stop();
    }

    OpenboxProcess m_openbox;
    std::unique_ptr<DeskProbe> m_chat;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<DockManager> m_dock;
};

} // namespace tivra::test

#pragma once

#include "support/FakeDesktopFixtures.h"

#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "sending/ScriptController.h"

#include <QWidget>

#include <memory>

namespace aitest {

// A fake desktop with a WeChat main window and a QQ window, the dock (with or
// without its search bar) attached to WeChat at the right of a side host.
struct DockedDesk
{
    tivra::platform::testing::FakePlatform fake;
    tivra::platform::ScopedPlatform use{fake};
    ScriptController controller;
    QWidget host;
    tivra::platform::WindowId wechat = 0;
    tivra::platform::WindowId qq = 0;
    std::unique_ptr<DockManager> dock;

    explicit DockedDesk(bool searchBar)
    {
        namespace desk = tivra::testing::desk;
        for (const QString &key : AppSettings::dockAppKeys())
            AppSettings::instance().setDockAppEnabled(key, false);
        AppSettings::instance().setDockAppEnabled(QStringLiteral("wechat"), true);
        AppSettings::instance().setDockAppEnabled(QStringLiteral("qq"), true);
        AppSettings::instance().setDockSearchbarEnabled(searchBar);
        desk::addDesktopShell(fake);
        qq = desk::addClient(fake, desk::Client::QQ, {150, 150, 900, 800}).window;
        wechat = desk::addClient(fake, desk::Client::WeChat, {100, 100, 900, 700}).window;
        host.setGeometry(1000, 50, 385, 600);
        host.show();
        dock = std::make_unique<DockManager>(&controller, &host);
        controller.setDockManager(dock.get());
        dock->enable(DockManager::Right, 0);
        fake.setForeground(wechat);
        fake.advance(1);
    }
    ~DockedDesk()
    {
        controller.setDockManager(nullptr);
        dock.reset();
    }
};

} // namespace aitest

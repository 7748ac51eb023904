#pragma once

// Start-up shared by the end-to-end tests that sign the real main window in
// to the devserver's demo account.

#include "cloud/SessionTestSupport.h"
#include "core/DeviceIdManager.h"
#include "support/DevServerProcess.h"

#include <QSettings>
#include <QTest>

namespace tivra::test::e2e {

// The demo account's password, handed to the devserver that seeds it.
inline constexpr char kDemoPassword[] = "Demo-pass-2468";

// Marks the first-login guide as done (it would cover the window the test
// drives), starts the devserver with the demo account, points the program
// at it under `deviceId` and waits until the account can sign in. Check
// QTest::currentTestFailed() after the call.
inline void startDemoServer(DevServerProcess &server, const QString &deviceId, const QString &probeDeviceId)
{
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                           QStringLiteral("settings"));
        settings.setValue(QStringLiteral("is_first_login_completed"), true);
        settings.sync();
    }
    qputenv("TIVRA_DEMO_PASSWORD", kDemoPassword);
    QVERIFY(server.start({QStringLiteral("--seed-demo"), QStringLiteral("--pbkdf2-iterations"),
                          QStringLiteral("1000")}));
    session::useServer(server);
    DeviceIdManager::instance()->storeDeviceId(deviceId);
    // The demo account is made just after the server listens.
    QTRY_VERIFY_WITH_TIMEOUT(
        !session::issueToken(server, QStringLiteral("demo"), QString::fromLatin1(kDemoPassword), probeDeviceId)
             .isEmpty(),
        10000);
}

} // namespace tivra::test::e2e

// The chat-client senders for real on an X server: a desk probe disguised as
// each client (process name, window class, title) is routed by the send
// strategy to that client's sender and receives the script.

#include "SenderDesk.h"
#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "sending/senders/ClientSenders.h"
#include "storage/ImageFileManager.h"

using namespace tivra::platform;
using senders_test::renderProbeMessage;
using senders_test::storeImage;
using tivra::test::DeskProbe;
using Route = SendStrategyManager::Route;


Q_DECLARE_METATYPE(Route)

class TestClientSendersXvfb : public QObject
{
    Q_OBJECT

    QString m_picture;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        ImageFileManager::instance()->setCurrentUser(48, QStringLiteral("x11clients"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        m_picture = storeImage({36, 22}, qRgb(200, 60, 40));
        QVERIFY(!m_picture.isEmpty());
    }

    void cleanup() { AppSettings::instance().autoSendOverrideActive = false; }

    // Text and one picture with Enter forced: one message in the probe. How
    // the picture arrives is the client's form: a bitmap, the file's bytes
    // (read as a picture), a file, or an HTML image.
    void routedAndReceived_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("message");
        QTest::newRow("qq") << "QQ.exe" << "Chrome_WidgetWin_1" << "QQ" << Route::QQ << "text:您好\n|image:36x22";
        QTest::newRow("telegram") << "Telegram.exe" << "Qt51517QWindowIcon" << "Telegram" << Route::Telegram
                                  << "text:您好\n|image:36x22";
        QTest::newRow("wecom") << "WXWork.exe" << "WeWorkWindow" << "企业微信" << Route::WeCom << "text:您好|image:36x22";
        QTest::newRow("wechat") << "WeChat.exe" << "WeChatMainWndForPC" << "微信" << Route::WeChat << "text:您好\n|file:%P";
        QTest::newRow("dingtalk") << "DingTalk.exe" << "Qt51511QWindowIcon" << "钉钉" << Route::DingTalk
                                  << "text:您好\n|image:36x22";
        QTest::newRow("whatsapp web") << "chrome.exe" << "Chrome_WidgetWin_1" << "WhatsApp - Google Chrome" << Route::WhatsAppWeb
                                      << "text:您好\n|image:36x22";
        QTest::newRow("whatsapp desktop") << "WhatsApp.exe" << "WhatsApp" << "WhatsApp" << Route::WhatsAppDesktop
                                          << "text:您好\n|image:36x22";
    }

    void routedAndReceived()
    {
        QFETCH(QString, process);
        QFETCH(QString, cls);
        QFETCH(QString, title);
        QFETCH(Route, route);
        QFETCH(QString, message);
        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        installClientSenders(&strategy, &clipboard, &windows);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AppSettings::instance().autoSendOverrideValue = false;
        AppSettings::instance().autoSendOverrideActive = true;

        DeskProbe::Options o;
        o.processName = process;
        o.resClass = cls;
        o.title = title;
        o.geometry = QRect(200, 150, 640, 480);
        DeskProbe probe;
        QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());

        Script s;
        s.plainContent = QStringLiteral("您好");
        s.appendTextBlock(s.plainContent);
        s.appendImageBlock(m_picture);
        QCOMPARE(strategy.routeFor(s, probe.windowId()), route);
        QVERIFY(strategy.sendScriptByWindowType(s, probe.windowId(), true));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(renderProbeMessage(probe.waitFor(QStringLiteral("message"))), QString(message).replace(QLatin1String("%P"), m_picture));
        probe.stop();
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestClientSendersXvfb, QGuiApplication)
#include "tst_clientsenders_xvfb.moc"

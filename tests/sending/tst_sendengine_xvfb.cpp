// Stored scripts sent for real through the send strategy into a desk probe
// on an X server: text, pictures (their size), the messages of a segmented
// script, Enter, and an attachment as a file list.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tivra::platform;
using tivra::test::DeskProbe;

namespace {

QString render(const QJsonObject &message)
{
    QStringList out;
    for (const QJsonValue &v : message.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        const QString type = part.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text"))
            out << QStringLiteral("text:") + part.value(QStringLiteral("text")).toString();
        else if (type == QLatin1String("image"))
            out << QStringLiteral("image:%1x%2").arg(part.value(QStringLiteral("width")).toInt())
                       .arg(part.value(QStringLiteral("height")).toInt());
        else
            out << QStringLiteral("file:") + QUrl(part.value(QStringLiteral("url")).toString()).fileName();
    }
    return out.join(QLatin1Char('|'));
}

QString storeImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(png, QStringLiteral("png"));
}

} // namespace

class TestSendEngineXvfb : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeskProbe> m_editor;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        ImageFileManager::instance()->setCurrentUser(31, QStringLiteral("x11send"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        DeskProbe::Options o;
        o.processName = QStringLiteral("notepad++.exe");
        o.resClass = QStringLiteral("Notepad++");
        o.title = QStringLiteral("new 1 - Notepad++");
        m_editor = std::make_unique<DeskProbe>();
        QVERIFY2(m_editor->start(o), qPrintable(m_editor->errorString()));
        QVERIFY(m_editor->focus());
    }

    void cleanup() { AppSettings::instance().autoSendOverrideActive = false; }

    void storedScriptArrives()
    {
        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AppSettings::instance().autoSendOverrideValue = true;
        AppSettings::instance().autoSendOverrideActive = true;

        const QString first = storeImage({40, 30});
        const QString second = storeImage({24, 64});
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        Script s;
        s.plainContent = QStringLiteral("您好，图片如下");
        s.imageFiles = first + QLatin1Char('|') + second;
        m_editor->clearEvents();
        QCOMPARE(strategy.routeFor(s, m_editor->windowId()), SendStrategyManager::Route::Default);
        QVERIFY(strategy.sendScriptByWindowType(s, m_editor->windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(render(m_editor->waitFor(QStringLiteral("message"))),
                 QStringLiteral("text:您好，图片如下\n|image:40x30|text:\n|image:24x64"));
    }

    void segmentsArriveAsMessages()
    {
        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AppSettings::instance().autoSendOverrideValue = false;
        AppSettings::instance().autoSendOverrideActive = true;
        // A program no client test claims: the default sender, which sends
        // each part as its own message (a text editor would get the plain
        // text in one paste).
        DeskProbe::Options o;
        o.processName = QStringLiteral("shopchat.exe");
        o.resClass = QStringLiteral("ShopChatFrame");
        o.title = QStringLiteral("客服");
        o.geometry = QRect(300, 200, 500, 400);
        DeskProbe chat;
        QVERIFY2(chat.start(o), qPrintable(chat.errorString()));
        QVERIFY(chat.focus());
        Script s;
        s.plainContent = QStringLiteral("第一条#分段#第二条");
        QCOMPARE(strategy.routeFor(s, chat.windowId()), SendStrategyManager::Route::Default);
        // Forced Enter: both parts go out although auto-send is off.
        QVERIFY(strategy.sendScriptByWindowType(s, chat.windowId(), true));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(render(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:第一条"));
        QCOMPARE(render(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:第二条"));
        chat.stop();
        QVERIFY(m_editor->focus());
    }

    // A window dressed as a Chrome tab goes to the Chromium sender: the
    // picture travels as a one-file drop.
    void browserWindowGetsFileDrops()
    {
        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AppSettings::instance().autoSendOverrideValue = true;
        AppSettings::instance().autoSendOverrideActive = true;
        DeskProbe::Options o;
        o.processName = QStringLiteral("chrome.exe");
        o.resClass = QStringLiteral("Chrome_WidgetWin_1");
        o.title = QStringLiteral("客服工作台 - Google Chrome");
        o.geometry = QRect(250, 150, 600, 450);
        DeskProbe tab;
        QVERIFY2(tab.start(o), qPrintable(tab.errorString()));
        QVERIFY(tab.focus());
        Script s;
        s.plainContent = QStringLiteral("请看截图");
        const QString picture = storeImage({52, 20});
        s.imageFiles = picture;
        QCOMPARE(strategy.routeFor(s, tab.windowId()), SendStrategyManager::Route::Chromium);
        QVERIFY(strategy.sendScriptByWindowType(s, tab.windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(render(tab.waitFor(QStringLiteral("message"))), QStringLiteral("text:请看截图|file:") + picture);
        tab.stop();
        QVERIFY(m_editor->focus());
    }

    void attachmentArrivesAsFileList()
    {
        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AppSettings::instance().autoSendOverrideValue = true;
        AppSettings::instance().autoSendOverrideActive = true;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("报价单.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        m_editor->clearEvents();
        QVERIFY(strategy.sendFilesByWindowType({path}, m_editor->windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(render(m_editor->waitFor(QStringLiteral("message"))), QStringLiteral("file:报价单.pdf"));
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestSendEngineXvfb, QGuiApplication)
#include "tst_sendengine_xvfb.moc"

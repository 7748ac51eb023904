// The send strategy: which way a script goes into which window (the routing
// table over fake client windows), the word-processor and text-editor paste
// paths, the file drop, and forced Enter mirrored into the senders.

#include "support/FakeDesktopFixtures.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "sending/senders/DefaultSender.h"
#include "storage/ImageFileManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
using Route = SendStrategyManager::Route;
using tivra::test::AutoSendScope;
using tivra::test::cfHtmlOffset;

namespace {

struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    ClipboardManager clipboard;
    WindowManager windows;
    SendStrategyManager strategy{&windows, &clipboard};
    QSignalSpy completions{&strategy, &SendStrategyManager::sendCompleted};

    WindowId add(const QString &cls, const QString &title, const QString &process)
    {
        static ProcessId pid = 5000;
        const WindowId w = fake.window().cls(cls).title(title).process(process, ++pid).add();
        fake.chatInput(w);
        fake.setForeground(w);
        return w;
    }
    bool run()
    {
        const bool done = fake.runUntil([this] { return !completions.isEmpty(); }, 20000);
        fake.advance(2000);
        return done;
    }
};

} // namespace

class TestSendStrategy : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    QString picture;

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(23, QStringLiteral("strategy"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        picture = tivra::test::storeImage({6, 6}, qRgb(10, 10, 10));
        QVERIFY(!picture.isEmpty());
    }

    void routing_data()
    {
        QTest::addColumn<int>("client");   // desk::Client, or -1 for a custom window
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("images");
        QTest::addColumn<Route>("route");
        auto row = [](const char *name, int client, bool images, Route route, const char *cls = "", const char *process = "") {
            QTest::newRow(name) << client << QString::fromUtf8(cls) << QString::fromUtf8(process) << images << route;
        };
        row("whatsapp web", int(desk::Client::WhatsAppWeb), false, Route::WhatsAppWeb);
        row("chrome tab", int(desk::Client::Chrome), false, Route::Chromium);
        row("edge with images", -1, true, Route::Chromium, "Chrome_WidgetWin_1", "C:/x/msedge.exe");
        row("edge text only", -1, false, Route::Default, "Chrome_WidgetWin_1", "C:/x/msedge.exe");
        row("douyin shop with images", int(desk::Client::Feige), true, Route::Feige);
        row("qq with images", int(desk::Client::QQ), true, Route::QQ);
        row("wechat", int(desk::Client::WeChat), false, Route::WeChat);
        row("wecom", int(desk::Client::WeCom), true, Route::WeCom);
        row("dingtalk", int(desk::Client::DingTalk), false, Route::DingTalk);
        row("telegram", int(desk::Client::Telegram), false, Route::Telegram);
        row("whatsapp desktop", int(desk::Client::WhatsAppDesktop), false, Route::WhatsAppDesktop);
        row("qianniu", int(desk::Client::Qianniu), false, Route::Qianniu);
        row("pinduoduo", int(desk::Client::Pinduoduo), false, Route::Pinduoduo);
        row("word", -1, true, Route::WordProcessor, "OpusApp", "C:/x/WINWORD.EXE");
        row("notepad text only", int(desk::Client::Notepad), false, Route::PlainTextEditor);
        row("notepad with images", int(desk::Client::Notepad), true, Route::Default);
        row("unknown program", -1, true, Route::Default, "SomeFrame", "C:/x/tool.exe");
    }

    void routing()
    {
        QFETCH(int, client);
        QFETCH(QString, cls);
        QFETCH(QString, process);
        QFETCH(bool, images);
        QFETCH(Route, route);
        Desk d;
        const WindowId w = client >= 0 ? desk::addClient(d.fake, desk::Client(client)).window
                                       : d.add(cls, QStringLiteral("doc"), process);
        Script s;
        s.plainContent = QStringLiteral("你好");
        if (images)
            s.imageFiles = picture;
        QCOMPARE(d.strategy.routeFor(s, w), route);
    }

    // A Word window gets one CF_HTML paste whose offsets count UTF-8 bytes
    // and whose picture is inline Base64.
    void wordProcessorPaste()
    {
        Desk d;
        const WindowId w = d.add(QStringLiteral("OpusApp"), QStringLiteral("文档"), QStringLiteral("C:/x/WINWORD.EXE"));
        AutoSendScope autoSend(false);
        Script s;
        s.plainContent = QStringLiteral("您好\n请查收");
        s.appendTextBlock(QStringLiteral("您好\n请查收"));
        s.appendImageBlock(picture);
        QVERIFY(d.strategy.sendScriptByWindowType(s, w));
        QVERIFY(d.run());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        const QByteArray html = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/html"));
        const QByteArray fragment = buildWordProcessorFragment(s).toUtf8();
        QVERIFY(fragment.startsWith("您好<br>请查收<img src=\"data:image/png;base64,"));
        QCOMPARE(cfHtmlOffset(html, "StartFragment"), 152);
        QCOMPARE(html.mid(152, cfHtmlOffset(html, "EndFragment") - 152), fragment);
        QCOMPARE(cfHtmlOffset(html, "EndHTML"), qint64(html.size()));
        int pastes = 0;
        for (const ChatEvent &e : d.fake.chatInput(w).events())
            pastes += e.event == QLatin1String("paste");
        QCOMPARE(pastes, 1);
    }

    void plainTextEditorPaste()
    {
        Desk d;
        const desk::ChatClient notepad = desk::addClient(d.fake, desk::Client::Notepad);
        d.fake.setForeground(notepad.window);
        AutoSendScope autoSend(true);
        Script s;
        s.plainContent = QStringLiteral("第一行\n第二行");
        QVERIFY(d.strategy.sendScriptByWindowType(s, notepad.window));
        QVERIFY(d.run());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        QCOMPARE(notepad.chat->messageTexts(), QStringList{QStringLiteral("text:第一行\\n第二行")});
    }

    // A failure in a built-in path ends with one completion and no paste of
    // whatever the clipboard held before.
    void builtInFaults_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("file drop, clipboard refused") << 0;
        QTest::newRow("text editor, clipboard taken") << 1;
        QTest::newRow("file drop, the user clicks into another program") << 2;
    }

    void builtInFaults()
    {
        QFETCH(int, path);
        Desk d;
        const desk::ChatClient notepad = desk::addClient(d.fake, desk::Client::Notepad);
        const WindowId other = d.add(QStringLiteral("Other"), QStringLiteral("o"), QStringLiteral("C:/x/o.exe"));
        d.fake.setForeground(notepad.window);
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("报价单.pdf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pdf");
        f.close();
        bool started = false;
        if (path == 0) {
            d.fake.setFault(Fault::ClipboardBusy);
            started = d.strategy.sendFilesByWindowType({file}, notepad.window);
        } else if (path == 1) {
            d.fake.setFault(Fault::ClipboardTakenAfterWrite);
            Script s;
            s.plainContent = QStringLiteral("x");
            started = d.strategy.sendScriptByWindowType(s, notepad.window);
        } else {
            d.fake.moveWindow(other, {1400, 100, 1900, 600});
            d.fake.at(d.fake.now() + 50, [&] { d.fake.userClick({1650, 350}); });
            started = d.strategy.sendFilesByWindowType({file}, notepad.window);
        }
        QVERIFY(started);
        QVERIFY(d.run());
        d.fake.advance(3000);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), false);
        for (WindowId w : {notepad.window, other}) {
            for (const ChatEvent &e : d.fake.chatInput(w).events())
                QVERIFY2(e.event != QLatin1String("paste") && e.event != QLatin1String("key"), qPrintable(e.line()));
        }
    }

    void filesMissingOrWindowInvalid()
    {
        Desk d;
        const desk::ChatClient notepad = desk::addClient(d.fake, desk::Client::Notepad);
        QVERIFY(!d.strategy.sendFilesByWindowType({QStringLiteral("/nonexistent/a.txt"), QString()}, notepad.window));
        // A forced send into a window that is gone clears the force everywhere.
        d.fake.destroyWindow(notepad.window);
        Script s;
        s.plainContent = QStringLiteral("x");
        QVERIFY(!d.strategy.sendScriptByWindowType(s, notepad.window, true));
        QVERIFY(!d.strategy.forceAutoSend());
        QVERIFY(!d.strategy.defaultSender()->forceAutoSend);
        d.fake.advance(2000);
        QCOMPARE(d.completions.size(), 0);
    }

    // One send at a time, ended only by its own completion; a send the
    // owner gives up on (its lock's watchdog) is abandoned: no completion,
    // no further input, and the next send may start.
    void oneSendAndItsAbandon()
    {
        Desk d;
        const WindowId w = d.add(QStringLiteral("SomeFrame"), QStringLiteral("t"), QStringLiteral("C:/x/tool.exe"));
        AutoSendScope autoSend(true);
        Script s;
        s.plainContent = QStringLiteral("第一段#分段#第二段");
        QVERIFY(d.strategy.sendScriptByWindowType(s, w));
        const quint64 ticket = d.strategy.activeSend();
        QVERIFY(ticket);
        QVERIFY(!d.strategy.sendScriptByWindowType(s, w));
        d.strategy.abandon(ticket + 1);  // not this send: nothing happens
        QCOMPARE(d.strategy.activeSend(), ticket);
        d.fake.advance(10);
        const qint64 abandonedAt = d.fake.now();
        d.strategy.abandon(ticket);
        QVERIFY(!d.strategy.isSendRunning());
        d.fake.advance(5000);
        QCOMPARE(d.completions.size(), 0);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, abandonedAt).size(), 0);
        QVERIFY(d.strategy.sendScriptByWindowType(s, w));
        QVERIFY(d.strategy.activeSend() > ticket);
        QVERIFY(d.run());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
    }

    // Forced Enter reaches the sender and is cleared at completion.
    void forcedEnterMirrored()
    {
        Desk d;
        const WindowId w = d.add(QStringLiteral("SomeFrame"), QStringLiteral("t"), QStringLiteral("C:/x/tool.exe"));
        AutoSendScope autoSend(false);
        Script s;
        s.plainContent = QStringLiteral("好");
        QVERIFY(d.strategy.sendScriptByWindowType(s, w, true));
        QVERIFY(d.strategy.defaultSender()->forceAutoSend);
        QVERIFY(d.run());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.fake.chatInput(w).messageTexts(), QStringList{QStringLiteral("text:好")});
        QVERIFY(!d.strategy.forceAutoSend());
        QVERIFY(!d.strategy.defaultSender()->forceAutoSend);
    }
};

TIVRA_TEST_MAIN(TestSendStrategy)
#include "tst_sendstrategy.moc"

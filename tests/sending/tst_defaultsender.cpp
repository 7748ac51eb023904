// The default sender on the fake desktop's virtual clock: how it classifies
// the target's framework, the timeline of a script per framework and image
// size, segments, and the faults that must end a send with exactly one
// failure and no further input.

#include "support/FakeDesktopFixtures.h"
#include "support/LogCapture.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"

#include "core/Script.h"
#include "platform/Errors.h"
#include "sending/ClipboardManager.h"
#include "sending/PasteTaken.h"
#include "sending/WindowManager.h"
#include "sending/senders/DefaultSender.h"
#include "storage/ImageFileManager.h"

#include <QFile>
#include <QSignalSpy>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
using tivra::test::AutoSendScope;
using tivra::test::storeImage;
using Framework = DefaultSender::WindowFramework;

namespace {

struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    ClipboardManager clipboard;
    WindowManager windows;
    DefaultSender sender{&clipboard, &windows};
    QSignalSpy completions{&sender, &DefaultSender::sendCompleted};

    WindowId addWindow(const QString &cls, const QString &process)
    {
        const WindowId w = fake.window().cls(cls).title(QStringLiteral("target")).process(process, 4242).add();
        fake.chatInput(w);
        fake.setForeground(w);
        return w;
    }
    // "t=<ms> <event> <detail>" of the target's chat input, relative to start.
    QStringList events(WindowId w, qint64 start) const
    {
        QStringList out;
        for (const ChatEvent &e : const_cast<FakePlatform &>(fake).chatInput(w).events()) {
            if (e.event == QLatin1String("focus"))
                continue;
            out << QStringLiteral("%1 %2 %3").arg(e.ms - start).arg(e.event, e.detail);
        }
        return out;
    }
    // The window manager polls the foreground for good, so the clock never
    // idles: run until the send has completed, then a little longer.
    bool runToCompletion()
    {
        const bool done = fake.runUntil([this] { return !completions.isEmpty(); }, 20000);
        fake.advance(2000);
        return done;
    }
    int inputsAfter(qint64 ms) const
    {
        return int(fake.journalSlice(QStringList{QStringLiteral("SendInput")}, ms + 1).size());
    }
};

} // namespace

class TestDefaultSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    QString small1, small2, medium, large;

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(21, QStringLiteral("sender"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        small1 = storeImage({8, 8}, qRgb(1, 2, 3));
        small2 = storeImage({10, 6}, qRgb(4, 5, 6));
        medium = storeImage({800, 800}, qRgb(7, 8, 9));
        large = storeImage({1300, 1200}, qRgb(9, 9, 9));
        QVERIFY(!small1.isEmpty() && !small2.isEmpty() && !medium.isEmpty() && !large.isEmpty());
    }

    void frameworks_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("process");
        QTest::addColumn<Framework>("framework");
        QTest::newRow("editor") << "Notepad++" << "C:/x/notepad++.exe" << Framework::Native;
        QTest::newRow("cef app") << "CefBrowserWindow" << "C:/x/shop.exe" << Framework::ChromiumEmbedded;
        QTest::newRow("code") << "Chrome_WidgetWin_1" << "C:/x/Code.exe" << Framework::Electron;
        QTest::newRow("named electron") << "Chrome_WidgetWin_1" << "C:/x/electron-app.exe" << Framework::Electron;
        QTest::newRow("browser") << "Chrome_WidgetWin_1" << "C:/x/chrome.exe" << Framework::Native;
        QTest::newRow("qt") << "Qt5152QWindowIcon" << "C:/x/app.exe" << Framework::Qt;
        QTest::newRow("wpf") << "HwndWrapper[App;;1]" << "C:/x/app.exe" << Framework::Wpf;
        QTest::newRow("winforms") << "WindowsForms10.Window.8.app" << "C:/x/app.exe" << Framework::WinForms;
    }

    void frameworks()
    {
        QFETCH(QString, cls);
        QFETCH(QString, process);
        QFETCH(Framework, framework);
        Desk d;
        QCOMPARE(DefaultSender::detectWindowFramework(d.addWindow(cls, process)), framework);
    }

    // Text and two small pictures with Enter: in a plain window the pictures
    // go as bitmaps with a line break between them; in an embedded Chromium
    // window as file drops, with no line break and longer waits, and its
    // input is read back right after the text's paste (and before the
    // Enter).
    void timeline_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("native") << "Notepad++" << "C:/x/notepad++.exe"
                                << QStringList{"50 paste text", "390 paste image 8x8", "710 key Shift+Enter",
                                               "1050 paste image 10x6", "1370 key Enter",
                                               "1370 message text:你好\\n + image:8x8 + text:\\n + image:10x6"}
                                << "text:你好\\n + image:8x8 + text:\\n + image:10x6";
        QTest::newRow("embedded chromium") << "CefBrowserWindow" << "C:/x/shop.exe"
                                           << QStringList{"50 paste text", "50 key Ctrl+A", "50 key Ctrl+C",
                                                          "50 key Ctrl+Shift+Home", "50 key Ctrl+End", "50 key Right", "50 key End", "50 copy 1",
                                                          "390 paste text,files 1",
                                                          "830 paste text,files 1", "1230 key Ctrl+A",
                                                          "1230 key Ctrl+C", "1230 key Ctrl+Shift+Home", "1230 key Ctrl+End", "1230 key Right", "1230 key End", "1230 copy 3", "1310 key Enter",
                                                          "1310 message text:你好\\n + image:8x8 + image:10x6"}
                                           << "text:你好\\n + image:8x8 + image:10x6";
    }

    void timeline()
    {
        QFETCH(QString, cls);
        QFETCH(QString, process);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        Desk d;
        const WindowId w = d.addWindow(cls, process);
        AutoSendScope autoSend(true);
        Script s;
        s.plainContent = QStringLiteral("你好");
        s.imageFiles = small1 + QLatin1Char('|') + small2;
        const qint64 start = d.fake.now();
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        QStringList got = d.events(w, start);
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [](const QString &l) { return l.endsWith(QLatin1String(" key Ctrl+V")); }),
                  got.end());
        QVERIFY2(got == expected, qPrintable(d.events(w, start).join(QLatin1String(" | "))));
        QCOMPARE(d.fake.chatInput(w).messages().size(), 1);
        QCOMPARE(d.fake.chatInput(w).messageTexts().first(), message);
    }

    // A busy page in a window Chromium draws: its browser's first read of
    // the text's paste is heard at once, the page puts the text in its
    // input only 700 ms after the paste. As in the browser, the input is
    // read back after the text's paste until it shows the text; the picture
    // goes on the clipboard only then, and the Enter follows it: the
    // message arrives whole, once, and the send succeeds. A native input is
    // not read back: its read is heard once it has what it inserts.
    void busyPageGetsEachPartBeforeTheNext()
    {
        Desk d;
        const WindowId w = d.addWindow(QStringLiteral("CefBrowserWindow"), QStringLiteral("C:/x/shop.exe"));
        AutoSendScope autoSend(true);
        d.fake.chatInput(w).setPasteReadDelay(700);
        const auto early = desk::textOnlyReadAt(d.fake, w, d.fake.now() + 51);  // the text's paste goes at 50
        Script s;
        s.plainContent = QStringLiteral("请看截图");
        s.imageFiles = small1;
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        QCOMPARE(*early, 1);  // the browser's early read came
        QCOMPARE(d.completions.size(), 1);
        QVERIFY2(d.completions.first().first().toBool(), qPrintable(PasteTaken::shortfallMessage(w)));
        QCOMPARE(PasteTaken::shortfall(w), PasteTaken::Outcome::Taken);
        int pastes = 0;
        for (const ChatEvent &e : d.fake.chatInput(w).events())
            pastes += e.event == QLatin1String("paste");
        QCOMPARE(pastes, 2);  // the text's and the picture's, each once
        QCOMPARE(d.fake.chatInput(w).messageTexts(), QStringList{QStringLiteral("text:请看截图\\n + image:8x8")});
        QVERIFY(d.fake.chatInput(w).draftText().isEmpty());
    }

    // From the picture's paste to Enter: the size wait plus the table's
    // picture-to-Enter wait plus Enter's own 80 ms.
    void imageSizeWaits_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("pasteToEnter");
        QTest::newRow("native small") << "Notepad" << 0 << qint64(120 + 120 + 80);
        QTest::newRow("native medium") << "Notepad" << 1 << qint64(180 + 180 + 80);
        QTest::newRow("native large") << "Notepad" << 2 << qint64(250 + 250 + 80);
        QTest::newRow("cef small") << "CefBrowserWindow" << 0 << qint64(220 + 180 + 80);
        QTest::newRow("cef medium") << "CefBrowserWindow" << 1 << qint64(320 + 280 + 80);
        QTest::newRow("cef large") << "CefBrowserWindow" << 2 << qint64(450 + 380 + 80);
    }

    void imageSizeWaits()
    {
        QFETCH(QString, cls);
        QFETCH(int, size);
        QFETCH(qint64, pasteToEnter);
        Desk d;
        const WindowId w = d.addWindow(cls, QStringLiteral("C:/x/app.exe"));
        AutoSendScope autoSend(true);
        Script s;
        s.imageFiles = QStringList{small1, medium, large}.at(size);
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        QCOMPARE(d.completions.size(), 1);
        qint64 paste = -1, enter = -1;
        for (const ChatEvent &e : d.fake.chatInput(w).events()) {
            if (e.event == QLatin1String("paste"))
                paste = e.ms;
            if (e.event == QLatin1String("key") && e.detail == QLatin1String("Enter"))
                enter = e.ms;
        }
        QVERIFY(paste >= 0 && enter >= 0);
        QCOMPARE(enter - paste, pasteToEnter);
    }

    // A then "#分段#" then B, auto-send off: A goes out as its own message,
    // B is left in the input without Enter; an empty middle part is skipped.
    void segments()
    {
        Desk d;
        const WindowId w = d.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        AutoSendScope autoSend(false);
        Script s;
        s.plainContent = QStringLiteral("甲#分段##分段#乙");
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        QCOMPARE(d.fake.chatInput(w).messageTexts(), QStringList{QStringLiteral("text:甲")});
        QCOMPARE(d.fake.chatInput(w).draft().size(), 1);
        QCOMPARE(d.fake.chatInput(w).draft().first().text, QStringLiteral("乙"));

        // With auto-send each part ends with exactly one Enter.
        Desk e;
        const WindowId w2 = e.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        AutoSendScope on(true);
        QVERIFY(e.sender.sendScript(s, w2));
        QVERIFY(e.runToCompletion());
        QCOMPARE(e.fake.chatInput(w2).messageTexts(), (QStringList{QStringLiteral("text:甲"), QStringLiteral("text:乙")}));
        int enters = 0;
        for (const ChatEvent &ev : e.fake.chatInput(w2).events())
            enters += ev.event == QLatin1String("key") && ev.detail == QLatin1String("Enter");
        QCOMPARE(enters, 2);
    }

    void nothingToSend()
    {
        Desk d;
        const WindowId w = d.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        AutoSendScope autoSend(false);
        Script s;
        s.imageFiles = QStringLiteral("0123456789abcdef0123456789abcdef.png|/etc/passwd");
        QVERIFY(d.sender.sendScript(s, w));
        QCOMPARE(d.completions.size(), 1);  // emitted inside sendScript
        QCOMPARE(d.completions.first().first().toBool(), true);
        QVERIFY(d.runToCompletion());
        QCOMPARE(d.inputsAfter(-1), 0);

        // Activation refused: false and no signal at all.
        d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        s.plainContent = QStringLiteral("x");
        QVERIFY(!d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        QCOMPARE(d.completions.size(), 1);
    }

    // Each fault ends the send with one failure and no input afterwards.
    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("pastesBefore");
        // What the log gives as the reason the send stopped (none: not a
        // stop at the look before a key).
        QTest::addColumn<QString>("reason");
        QTest::newRow("clipboard refused") << 0 << 0 << QString();
        QTest::newRow("another program takes the clipboard") << 1 << 0 << QString();
        QTest::newRow("synthetic input partly inserted") << 2 << 0 << QString();
        QTest::newRow("window gone mid-send") << 3 << 1 << QStringLiteral("目标窗口已关闭");
        QTest::newRow("the user clicks into another program mid-send") << 4 << 1 << QStringLiteral("用户已离开目标窗口");
        QTest::newRow("picture deleted after the queue was built") << 5 << 1 << QString();
        QTest::newRow("the user types into the chat mid-send") << 6 << 1 << QStringLiteral("用户要求发送后又有按键或点击");
    }

    void faults()
    {
        QFETCH(int, fault);
        QFETCH(int, pastesBefore);
        QFETCH(QString, reason);
        Desk d;
        const WindowId w = d.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/other.exe"), 77)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        d.fake.setForeground(w);
        AutoSendScope autoSend(true);
        const QString doomed = storeImage({12, 12}, qRgb(3, 3, 3));
        Script s;
        s.plainContent = QStringLiteral("您好");
        s.imageFiles = doomed;
        const qint64 start = d.fake.now();
        switch (fault) {
        case 0: d.fake.setFault(Fault::ClipboardBusy); break;
        case 1: d.fake.setFault(Fault::ClipboardTakenAfterWrite); break;
        case 2: d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, 1, FaultWhen::once()); break;
        case 3: d.fake.at(start + 200, [&] { d.fake.destroyWindow(w); }); break;
        case 4: d.fake.at(start + 200, [&] { d.fake.userClick({1650, 350}); }); break;
        case 5:
            d.fake.at(start + 200, [&] { QFile::remove(ImageFileManager::instance()->resolveImagePath(doomed)); });
            break;
        case 6:
            d.fake.at(start + 200, [&] {
                d.fake.typeKey('B', true);
                d.fake.typeKey('B', false);
            });
            break;
        }
        const int logged = tivra::test::LogCapture::lines().size();
        {
            tivra::test::LogCapture capture;
            QVERIFY(d.sender.sendScript(s, w));
            QVERIFY(d.runToCompletion());
        }
        if (!reason.isEmpty()) {
            const QString log = tivra::test::LogCapture::lines().mid(logged).join(QLatin1Char('\n'));
            QVERIFY2(log.contains(reason), qPrintable(log));
            QVERIFY2(!log.contains(QStringLiteral("目标窗口不在前台")), qPrintable(log));
        }
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), false);
        int pastes = 0;
        for (const ChatEvent &e : d.fake.chatInput(w).events())
            pastes += e.event == QLatin1String("paste");
        QCOMPARE(pastes, pastesBefore);
        QVERIFY(d.fake.chatInput(w).messages().isEmpty());
        for (const ChatEvent &e : d.fake.chatInput(other).events())
            QVERIFY2(e.event != QLatin1String("paste") && e.event != QLatin1String("key"), qPrintable(e.line()));
        QCOMPARE(d.fake.chatInput(other).messages().size(), 0);
        // Nothing typed after the failure.
        const qint64 endedAt = d.fake.now();
        d.fake.advance(5000);
        QCOMPARE(d.inputsAfter(endedAt), 0);
        QCOMPARE(d.completions.size(), 1);
    }

    // The client brings another window of its own up over the chat by
    // itself (its main list) before the send's paste, or the front is on no
    // window for a moment (the manager between two), and the window
    // manager answers the send's first request to bring the chat back too
    // late for the key: the user did not move, so the chat comes back and
    // the step goes on; the client's other window gets nothing.
    void clientsOwnWindowOverTheChat_data()
    {
        QTest::addColumn<bool>("noWindow");
        QTest::newRow("the client's list") << false;
        QTest::newRow("no window in front") << true;
    }
    void clientsOwnWindowOverTheChat()
    {
        QFETCH(bool, noWindow);
        Desk d;
        const WindowId w = d.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        const WindowId list = d.fake.window().cls(QStringLiteral("Notepad")).title(QStringLiteral("list"))
                                  .process(QStringLiteral("C:/x/notepad.exe"), 4242).rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(list);
        d.fake.setForeground(w);
        AutoSendScope autoSend(true);
        Script s;
        s.plainContent = QStringLiteral("您好");
        s.imageFiles = small1;
        const qint64 start = d.fake.now();
        // It comes up while the text's step writes the clipboard, after the
        // step's look at the front.
        bool raised = false;
        d.fake.onOperation(QStringLiteral("OpenClipboard"), [&](const JournalEntry &) {
            if (raised)
                return;
            raised = true;
            d.fake.setForeground(noWindow ? WindowId(0) : list);
            d.fake.setFault(Fault::ActivationRefused, 0, 0, FaultWhen::once());
        });
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.runToCompletion());
        d.fake.onOperation(QStringLiteral("OpenClipboard"), {});
        QVERIFY(raised);
        QCOMPARE(d.fake.faultHits(Fault::ActivationRefused), 1);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        QCOMPARE(d.fake.chatInput(w).messageTexts(), QStringList{QStringLiteral("text:您好\\n + image:8x8")});
        QVERIFY2(d.events(list, start).isEmpty(),
                 qPrintable(d.events(list, start).join(QLatin1String(" | "))));
    }

    // Two sends into one window at once (an auto-reply's and the agent's):
    // each keeps its own hold, and the end of one leaves the other's in
    // place. The user clicks into another program before the longer send's
    // Enter: neither send raises the window again, and no Enter is pressed.
    void twoSendsIntoOneWindow()
    {
        Desk d;
        DefaultSender longer{&d.clipboard, &d.windows};
        QSignalSpy longerDone(&longer, &DefaultSender::sendCompleted);
        const WindowId w = d.addWindow(QStringLiteral("Notepad"), QStringLiteral("C:/x/notepad.exe"));
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/other.exe"), 77)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        d.fake.setForeground(w);
        AutoSendScope autoSend(false);
        longer.setForceAutoSend(true);
        Script reply;
        reply.plainContent = QStringLiteral("您好，图片如下");
        reply.imageFiles = storeImage({12, 12}, qRgb(9, 9, 9)) + QLatin1Char('|') + storeImage({14, 14}, qRgb(8, 8, 8));
        QVERIFY(longer.sendScript(reply, w));
        Script quick;
        quick.plainContent = QStringLiteral("稍等");
        QVERIFY(d.sender.sendScript(quick, w));
        QVERIFY(d.fake.runUntil([&] { return !d.completions.isEmpty(); }, 20000));
        QCOMPARE(d.completions.first().first().toBool(), true);
        QVERIFY(longerDone.isEmpty());
        // After the last paste of the longer send, before its Enter.
        int pastes = 0;
        QVERIFY(d.fake.runUntil(
            [&] {
                pastes = 0;
                for (const ChatEvent &e : d.fake.chatInput(w).events())
                    pastes += e.event == QLatin1String("paste");
                return pastes >= 4 || !longerDone.isEmpty();
            },
            20000));
        QVERIFY(longerDone.isEmpty());
        d.fake.advance(60);
        const qsizetype raises = d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size();
        d.fake.userClick({1650, 350});
        QVERIFY(d.fake.runUntil([&] { return !longerDone.isEmpty(); }, 20000));
        QCOMPARE(longerDone.first().first().toBool(), false);
        QVERIFY(d.fake.chatInput(w).messages().isEmpty());
        QCOMPARE(d.fake.windows().foregroundWindow(), other);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size(), raises);
        QVERIFY(d.fake.chatInput(other).draft().isEmpty());
    }
};

TIVRA_TEST_MAIN(TestDefaultSender)
#include "tst_defaultsender.moc"

// The WeChat sender on the fake desktop's virtual clock: the timeline of each
// script shape with auto-send on and off (pictures and files pasted as file
// lists, waits by pixel count), the click into the input that its auto-reply
// owner asks for, on any monitor, and the faults that must end a send with
// one failure and no further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/WeChatSender.h"

using namespace senders_test;

class TestWeChatSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;
    QString medium, large;

private slots:
    void initTestCase()
    {
        QVERIFY(m.prepare(44, QStringLiteral("wechatsender")));
        medium = storeImage({1000, 1000});
        large = storeImage({2000, 1000});
        QVERIFY(!medium.isEmpty() && !large.isEmpty());
    }

    // Waits: 200 ms to the first step; text pasted, 40 ms, then 180 to Enter
    // or 200 to a picture; a picture pasted 25 ms after its write, then 80
    // (120 before Enter) for a small one, the next picture at once; Enter
    // 300 ms after a small picture, pressed 100 ms after its dispatch; the
    // file 300 ms after Enter, Enter 400 ms after the file.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "520 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "465 Ctrl+V", "570 Ctrl+V", "1090 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "225 Ctrl+V", "330 Ctrl+V"}
            << QStringList{} << QStringList{"image:8x8", "image:10x6"};
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "520 Enter", "820 Ctrl+V", "1085 Ctrl+V", "1605 Enter", "1905 Ctrl+V"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "520 Enter", "820 Ctrl+V", "1370 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "440 Ctrl+V"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
    }

    void shapes() { runShapeRow<WeChatSender>(desk::Client::WeChat, m); }

    // From a picture's paste to Enter's key press: its post-paste wait, the
    // table's wait by its pixel count, Enter's own 100 ms.
    void pictureWaits_data()
    {
        QTest::addColumn<int>("picture");  // 0 small, 1 medium, 2 large
        QTest::addColumn<qint64>("pasteToEnter");
        QTest::newRow("8 x 8") << 0 << qint64(120 + 300 + 100);
        QTest::newRow("1000 x 1000") << 1 << qint64(220 + 420 + 100);
        QTest::newRow("2000 x 1000") << 2 << qint64(350 + 550 + 100);
    }

    void pictureWaits()
    {
        QFETCH(int, picture);
        QFETCH(qint64, pasteToEnter);
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        Script s;
        s.appendImageBlock(QStringList{m.small1, medium, large}.at(picture));
        QVERIFY(d.sender.sendScript(s, d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        const QStringList journal = d.journal({QStringLiteral("SendInput")});
        QCOMPARE(journal.size(), 2);
        QCOMPARE(journal.at(1).section(QLatin1Char(' '), 0, 0).toLongLong() - journal.at(0).section(QLatin1Char(' '), 0, 0).toLongLong(),
                 pasteToEnter);
    }

    // The auto-reply owner's click: posted down and up at 68 % / 90 % of the
    // window, then a real click there 50 ms later, mapped over the whole
    // virtual desktop, so a window on a monitor left of the primary one is
    // hit too; the first step follows 300 ms after the click.
    void clickIntoInputOnAnyMonitor_data()
    {
        QTest::addColumn<WinRect>("window");
        QTest::newRow("primary monitor") << WinRect{100, 100, 1300, 900};
        QTest::newRow("monitor left of the primary") << WinRect{-1800, 100, -600, 900};
    }

    void clickIntoInputOnAnyMonitor()
    {
        QFETCH(WinRect, window);
        FakePlatform fake;
        ScopedPlatform use(fake);
        fake.setScreenMetrics({{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}, {}});
        ClipboardManager clipboard;
        WindowManager windows;
        WeChatSender sender(&clipboard, &windows);
        sender.clickInputFirst = true;
        QSignalSpy completions(&sender, &WeChatSender::sendCompleted);
        const desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat, window);
        fake.chatInput(wechat.window).setAcceptsPostedClicks(true);
        fake.setForeground(wechat.window);
        const qint64 start = fake.now();
        AutoSendScope scope(false);
        QVERIFY(sender.sendScript(m.script(QStringLiteral("text")), wechat.window));
        QVERIFY(fake.runUntil([&] { return !completions.isEmpty(); }, 5000));
        QCOMPARE(completions.size(), 1);
        QVERIFY(completions.first().first().toBool());
        QStringList events;
        for (const ChatEvent &e : wechat.chat->events()) {
            if (e.event != QLatin1String("focus"))
                events << QStringLiteral("%1 %2 %3").arg(e.ms - start).arg(e.event, e.detail);
        }
        // Client coordinates: the click lands 1 px right of and 32 px below
        // the window point, inside the client's frame.
        QCOMPARE(events, (QStringList{"200 click 816,720 left posted", "280 click 815,688 left", "580 key Ctrl+V",
                                      "580 paste text"}));
        QCOMPARE(fake.journalSlice({QStringLiteral("SetCursorPos")}, start).size(), 1);
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, pictures: four attempts") << "images" << "busy clipboard" << 0 << 0 << 4;
        QTest::newRow("busy clipboard, attachment") << "attachment only" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 300 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 300 << 1 << -1;
    }

    void faults() { runFaultRow<WeChatSender>(desk::Client::WeChat, m); }
};

TIVRA_TEST_MAIN(TestWeChatSender)
#include "tst_wechatsender.moc"

// The DingTalk sender on the fake desktop's virtual clock: the click into the
// conversation pane before the first step, the timeline of each script shape
// with auto-send on and off, and the faults that must end a send with one
// failure and no further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "sending/senders/DingTalkSender.h"

using namespace senders_test;

namespace {

// The conversation pane, 800 x 500 at (100 + shift, 200), as a child of the window.
WindowId addPane(SenderDesk<DingTalkSender> &d, int shift = 0)
{
    return d.fake.window()
        .cls(QStringLiteral("Qt51511QWindowIcon"))
        .title(QStringLiteral("DTIMContentModuleWindow"))
        .pid(d.client.pid)
        .thread(d.client.tid)
        .style(w32::WS_CHILD | w32::WS_VISIBLE)
        .parent(d.client.window)
        .rect({100 + shift, 200, 900 + shift, 700})
        .add();
}

} // namespace

class TestDingTalkSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(45, QStringLiteral("dingtalksender"))); }

    // Waits: 200 ms to the pane click, 300 more to the first step; text→Enter
    // 120, text→picture 200; a picture pasted 30 ms after its write, 150 ms
    // to settle, then 150 to Enter or 200 to the line break; Enter pressed
    // 80 ms after its dispatch; 500 between Enter and the file both ways.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V", "700 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V", "730 Ctrl+V", "1080 Shift+Enter", "1310 Ctrl+V", "1690 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "530 Ctrl+V", "880 Shift+Enter", "1110 Ctrl+V"}
            << QStringList{} << QStringList{"image:8x8", "text:\\n", "image:10x6"};
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V", "700 Enter", "1000 Ctrl+V", "1230 Ctrl+V", "1610 Enter", "1910 Ctrl+V"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V", "700 Enter", "1200 WriteFileDrop(%W, %A)", "1320 Ctrl+V", "1900 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 click", "500 Ctrl+V", "700 WriteFileDrop(%W, %A)", "820 Ctrl+V"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
    }

    void shapes()
    {
        runShapeRow<DingTalkSender>(desk::Client::DingTalk, m, [](SenderDesk<DingTalkSender> &d) { addPane(d); });
    }

    // The click lands in the pane's middle, 86 % of the way down, on any
    // monitor; without a pane nothing is clicked and the steps still follow
    // 300 ms later; a desktop that reports no size gets no click either.
    void paneClick_data()
    {
        QTest::addColumn<bool>("pane");
        QTest::addColumn<int>("screen");  // 0 one monitor, 1 a second monitor left of the primary, 2 no size
        QTest::addColumn<QStringList>("events");
        QTest::newRow("pane") << true << 0 << QStringList{"200 click 399,498 left", "500 paste text"};
        QTest::newRow("pane on a monitor left of the primary") << true << 1 << QStringList{"200 click 399,498 left", "500 paste text"};
        QTest::newRow("no pane") << false << 0 << QStringList{"500 paste text"};
        QTest::newRow("screen reports 0 x 0") << true << 2 << QStringList{"500 paste text"};
    }

    void paneClick()
    {
        QFETCH(bool, pane);
        QFETCH(int, screen);
        QFETCH(QStringList, events);
        // On the left monitor the window and its pane sit 2000 px further left.
        const int shift = screen == 1 ? -2000 : 0;
        SenderDesk<DingTalkSender> d(desk::Client::DingTalk, {100 + shift, 100, 1300 + shift, 900});
        if (pane)
            addPane(d, shift);
        if (screen == 1)
            d.fake.setScreenMetrics({{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}, {}});
        if (screen == 2)
            d.fake.setScreenMetrics({{0, 0, 0, 0}, {0, 0, 0, 0}, {}});
        AutoSendScope scope(false);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        QStringList got;
        for (const ChatEvent &e : d.client.chat->events()) {
            if (e.event == QLatin1String("click") || e.event == QLatin1String("paste"))
                got << QStringLiteral("%1 %2 %3").arg(e.ms - d.start).arg(e.event, e.detail);
        }
        QCOMPARE(got, events);
        QCOMPARE(DingTalkSender::paneClickPoint({100, 200, 900, 700}), QPoint(500, 630));
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, pictures: four attempts") << "images" << "busy clipboard" << 0 << 0 << 4;
        QTest::newRow("busy clipboard, attachment: nine attempts") << "attachment only" << "busy clipboard" << 0 << 0 << 9;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 600 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 600 << 1 << -1;
    }

    void faults()
    {
        runFaultRow<DingTalkSender>(desk::Client::DingTalk, m, [](SenderDesk<DingTalkSender> &d) { addPane(d); });
    }
};

TIVRA_TEST_MAIN(TestDingTalkSender)
#include "tst_dingtalksender.moc"

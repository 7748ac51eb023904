// The Kwaishop sender (also Xiaohongshu and the WeChat store) on the fake
// desktop's virtual clock: activation with one click into the chat input per
// queue, pictures as image data with Shift+Enter between them, the 3 s Enter
// after media, the attachment as a CF_HDROP block, and the faults that end a
// send with one failure and no further input; the activation's waits on
// timers.

#include "WorkbenchDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/KwaishopMiolanSender.h"

using namespace senders_test;

class TestKwaishopSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(53, QStringLiteral("kwaishop"))); }

    // 150 ms to the first step; activation 45 ms, then the first click of a
    // queue and 55 ms more, or 25 ms without a click; a text's paste is
    // read back from the page's input at once (Ctrl+A, Ctrl+C and the keys
    // back to the end), its next step 50 ms after the paste; a picture's
    // 50 ms after its paste (pasted 30 ms after its write plus activation);
    // an Enter activates, waits 100 ms
    // (3000 after a picture or file), activates again and presses; the file
    // is pasted 120 ms after its CF_HDROP write, the next step 500 ms later.
    void shapes_data()
    {
        addKeyColumns();
        QTest::newRow("text, auto-send") << "text" << true << QStringList{"195 click", "250 Ctrl+V", "250 Ctrl+A+C+Shift+Home+End+Right+End", "590 Enter"}
                                         << QStringList{"text:您好"} << QStringList{} << 590;
        QTest::newRow("text") << "text" << false << QStringList{"195 click", "250 Ctrl+V", "250 Ctrl+A+C+Shift+Home+End+Right+End"} << QStringList{}
                              << QStringList{"text:您好"} << 300;
        QTest::newRow("text and pictures, auto-send")
            << "text+images" << true
            << QStringList{"195 click", "250 Ctrl+V", "250 Ctrl+A+C+Shift+Home+End+Right+End", "480 Ctrl+V", "650 Shift+Enter", "880 Ctrl+V", "4570 Ctrl+A+C+Shift+Home+End+Right+End", "4570 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{} << 4570;
        QTest::newRow("attachment, auto-send")
            << "attachment" << true << QStringList{"195 click", "250 Ctrl+V", "250 Ctrl+A+C+Shift+Home+End+Right+End", "590 Enter", "1080 Ctrl+V", "5220 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{} << 5220;
    }
    void shapes()
    {
        runKeyRow<KwaishopMiolanSender>(desk::Client::Feige, [this](const QString &s) { return m.script(s); });
    }

    // Another window is in front and refuses the first two activations (the
    // start's and the text's first): the wait after a refused attempt runs
    // on a timer, so no step of the GUI thread is held over 100 ms, and the
    // text goes in once the window is in front; a send abandoned during that
    // wait types nothing.
    void activationWaitsRunOnTimers_data()
    {
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("in front at the next attempt") << false;
        QTest::newRow("abandoned while waiting") << true;
    }
    void activationWaitsRunOnTimers()
    {
        QFETCH(bool, abandoned);
        SenderDesk<KwaishopMiolanSender> d(desk::Client::Feige);
        AutoSendScope scope(false);
        d.fake.setForeground(d.other);
        d.fake.fakeClock().resetLongestGuiBlock();
        d.fake.setFault(Fault::ActivationRefused, 0, 0, FaultWhen::next(2));
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        if (abandoned)
            d.fake.at(d.start + 200, [&d] { d.sender.abandon(); });
        d.fake.advance(5000);
        QCOMPARE(d.fake.faultHits(Fault::ActivationRefused), 2);
        const qint64 blocked = d.fake.fakeClock().longestGuiBlockMs();
        QVERIFY2(blocked <= 100, qPrintable(QStringLiteral("the GUI thread was held %1 ms").arg(blocked)));
        if (abandoned) {
            QVERIFY(d.completions.isEmpty());
            QVERIFY(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, d.start).isEmpty());
            QVERIFY(d.client.chat->draft().isEmpty());
        } else {
            QVERIFY(d.succeeded());
            QCOMPARE(d.client.chat->draft().first().describe(), QStringLiteral("text:您好"));
        }
    }

    // The click lands on the largest render widget, a tenth of its height
    // above its bottom edge, in its middle.
    void clickPoint()
    {
        SenderDesk<KwaishopMiolanSender> d(desk::Client::Feige);
        AutoSendScope scope(false);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        QVERIFY(d.run());
        const WinRect area = d.fake.windowState(d.client.input)->clientArea();
        const QList<QPoint> clicks = d.client.chat->clicks();
        QCOMPARE(clicks.size(), 1);
        const WinRect root = d.fake.windowState(d.client.window)->clientArea();
        QCOMPARE(clicks.first() + QPoint(root.left, root.top),
                 QPoint(area.left + area.width() / 2, area.bottom - area.height() / 10));
    }

    // A segment after one with a picture: its first Enter waits 3000 ms
    // although it follows a text.
    void enterAfterAMediaSegmentWaits()
    {
        SenderDesk<KwaishopMiolanSender> d(desk::Client::Feige);
        AutoSendScope scope(true);
        Script s;
        s.plainContent = QStringLiteral("看图#分段#好的");
        s.appendTextBlock(QStringLiteral("看图"));
        s.appendImageBlock(m.small1);
        s.appendTextBlock(QStringLiteral("#分段#好的"));
        QVERIFY(d.sender.sendScript(s, d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        const QStringList lines = keys(d);
        QCOMPARE(d.messages(), (QStringList{"text:看图\\n + image:8x8", "text:好的"}));
        // The last Ctrl+V is the second segment's text; its Enter comes 50 +
        // 70 + 3000 + 70 ms later.
        const int paste = lines.at(lines.size() - 2).section(QLatin1Char(' '), 0, 0).toInt();
        const int enter = lines.last().section(QLatin1Char(' '), 0, 0).toInt();
        QCOMPARE(lines.last().section(QLatin1Char(' '), 1), QStringLiteral("Enter"));
        QCOMPARE(enter - paste, 50 + 50 + 70 + 3000 + 70);
    }

    void faults_data()
    {
        addWorkbenchFaultColumns();
        QTest::newRow("busy clipboard") << "text" << "busy clipboard" << 0 << 0;
        QTest::newRow("busy clipboard for the attachment") << "attachment only" << "busy clipboard" << 0 << 0;
        QTest::newRow("window gone during the wait before Enter") << "text" << "window gone" << 450 << 1;
        QTest::newRow("taken away before the picture") << "text+images" << "taken away" << 320 << 1;
        QTest::newRow("drag gate held before Enter") << "text" << "gate held" << 400 << 1;
    }
    void faults()
    {
        runWorkbenchFault<KwaishopMiolanSender>(desk::Client::Feige, [this](const QString &s) { return m.script(s); });
    }
};

TIVRA_TEST_MAIN(TestKwaishopSender)
#include "tst_kwaishopsender.moc"

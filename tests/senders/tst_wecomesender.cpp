// The WeCom sender on the fake desktop's virtual clock: each script (or
// segment) as one rich-text paste with one Enter, the attachment as a second
// paste, and the faults that must end a send with one failure and no further
// input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/WeComeSender.h"

using namespace senders_test;

class TestWeComeSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(43, QStringLiteral("wecomsender"))); }

    // Waits: 50 ms to the payload, pasted 30 ms after its write; Enter 120 ms
    // after the paste; the attachment 500 ms after that Enter (120 ms after
    // the paste without auto-send, 100 ms after the start when it is all the
    // script holds), pasted 120 ms after its write, its Enter 500 ms later;
    // 300 ms between segments.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "200 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "200 Enter"}
            << QStringList{"text:您好 + image:8x8 + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V"} << QStringList{} << QStringList{"image:8x8", "image:10x6"};
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "200 Enter", "530 Ctrl+V", "650 Enter", "980 Ctrl+V"}
            << QStringList{"text:甲", "text:乙 + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "200 Enter", "820 Ctrl+V", "1320 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "320 Ctrl+V"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
        QTest::newRow("attachment only, auto-send") << "attachment only" << true
            << QStringList{"0 SetForegroundWindow(%W)", "270 Ctrl+V", "770 Enter"}
            << QStringList{"file:报价单.pdf"} << QStringList{};
    }

    void shapes() { runShapeRow<WeComeSender>(desk::Client::WeCom, m); }

    void nothingToSend()
    {
        SenderDesk<WeComeSender> d(desk::Client::WeCom);
        AutoSendScope scope(true);
        QVERIFY(d.sender.sendScript(Script(), d.client.window));
        QCOMPARE(d.completions.size(), 1);
        QVERIFY(d.succeeded());
        d.fake.advance(2000);
        QCOMPARE(d.inputsAfter(d.start), 0);
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, payload") << "text+images" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, attachment: nine attempts") << "attachment only" << "busy clipboard" << 0 << 0 << 9;
        QTest::newRow("window gone before Enter") << "attachment" << "window gone" << 100 << 1 << -1;
        QTest::newRow("the user clicks away before the paste") << "text" << "user clicks away" << 60 << 0 << -1;
        QTest::newRow("another program takes the clipboard") << "text+images" << "clipboard taken" << 0 << 0 << -1;
    }

    void faults() { runFaultRow<WeComeSender>(desk::Client::WeCom, m); }
};

TIVRA_TEST_MAIN(TestWeComeSender)
#include "tst_wecomesender.moc"

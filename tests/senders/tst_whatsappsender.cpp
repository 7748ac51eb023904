// The WhatsApp Web sender on the fake desktop's virtual clock: steps from the
// content items, waits by the step just sent, no Enter of its own between
// segments, and the faults that must end a send with one failure and no
// further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/WhatsAppSender.h"

using namespace senders_test;

class TestWhatsAppSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(46, QStringLiteral("whatsappweb"))); }

    // Waits: 100 ms to the first step; a text pasted and read back from the
    // page's input at once (Ctrl+A, Ctrl+C and the keys back to the end),
    // 100 ms, then 100 more;
    // a picture pasted 50 ms after its write, 250 ms, then 200 more; Enter
    // 150 ms after its dispatch, then 500; the file pasted 120 ms after its
    // write, then 500; 300 ms between segments.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "350 Ctrl+V", "800 Shift+Enter", "1050 Ctrl+V", "1500 Ctrl+A+C+Shift+Home+End+Right+End", "1650 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "150 Ctrl+V", "600 Shift+Enter", "850 Ctrl+V", "1100 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"image:8x8", "text:\\n", "image:10x6"};
        // No Enter between segments: with auto-send off they stay one draft.
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "500 Ctrl+V", "500 Ctrl+A+C+Shift+Home+End+Right+End", "750 Ctrl+V", "1300 Ctrl+V", "1300 Ctrl+A+C+Shift+Home+End+Right+End", "1700 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"text:甲乙\\n", "image:8x8", "text:丙"};
        QTest::newRow("segments, auto-send") << "segments" << true
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter", "750 Ctrl+V", "750 Ctrl+A+C+Shift+Home+End+Right+End", "1000 Ctrl+V", "1450 Ctrl+A+C+Shift+Home+End+Right+End", "1600 Enter", "1900 Ctrl+V", "1900 Ctrl+A+C+Shift+Home+End+Right+End", "2250 Enter"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8", "text:丙"} << QStringList{};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter", "950 WriteFileDrop(%W, %A)", "1070 Ctrl+V", "1720 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "100 Ctrl+V", "100 Ctrl+A+C+Shift+Home+End+Right+End", "300 WriteFileDrop(%W, %A)", "420 Ctrl+V", "420 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
    }

    void shapes() { runShapeRow<WhatsAppSender>(desk::Client::WhatsAppWeb, m); }

    // Runs of text merge into one step that ends its line before a picture;
    // a missing picture leaves no step; a text after the last picture keeps
    // no added line break.
    void queueFromContentItems()
    {
        SenderDesk<WhatsAppSender> d(desk::Client::WhatsAppWeb);
        AutoSendScope scope(true);
        Script s;
        s.appendTextBlock(QStringLiteral("A"));
        s.appendTextBlock(QStringLiteral("B"));
        s.appendImageBlock(m.small1);
        s.appendImageBlock(QStringLiteral("0123456789abcdef0123456789abcdef.png"));
        s.appendImageBlock(m.small2);
        s.appendTextBlock(QStringLiteral("C"));
        QStringList got;
        for (const ChatSendItem &item : d.sender.createSendQueue(s))
            got << QStringLiteral("%1:%2:%3").arg(item.type).arg(item.type == SendItemImage ? item.imagePath : item.text).arg(item.order);
        QCOMPARE(got, (QStringList{"1:AB\n:0", QStringLiteral("2:%1:2").arg(m.small1), "1:\n:-1",
                                   QStringLiteral("2:%1:4").arg(m.small2), "1:C:5", "3::5"}));
        // A script of plain text alone (a phrase, a clipboard entry) goes as
        // one paste.
        Script plain;
        plain.plainContent = QStringLiteral("您好\n请稍等");
        got.clear();
        for (const ChatSendItem &item : d.sender.createSendQueue(plain))
            got << QStringLiteral("%1:%2:%3").arg(item.type).arg(item.text).arg(item.order);
        QCOMPARE(got, (QStringList{"1:您好\n请稍等:0", "3::1"}));
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, picture: one attempt") << "images" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, attachment: nine attempts") << "attachment only" << "busy clipboard" << 0 << 0 << 9;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 250 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 250 << 1 << -1;
    }

    void faults() { runFaultRow<WhatsAppSender>(desk::Client::WhatsAppWeb, m); }
};

TIVRA_TEST_MAIN(TestWhatsAppSender)
#include "tst_whatsappsender.moc"

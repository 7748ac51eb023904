// The Telegram sender on the fake desktop's virtual clock: the timeline of
// each script shape with auto-send on and off (attachments are not sent),
// and the faults that must end a send with one failure and no further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/TelegramSender.h"

using namespace senders_test;

namespace {

// A sender that makes no step of any script, as one whose queue missed a
// form of content did.
class StepLessSender : public TelegramSender
{
public:
    using TelegramSender::TelegramSender;
    mutable int queues = 0;
    QList<ChatSendItem> createSendQueue(const Script &) const override
    {
        ++queues;
        return {};
    }
};

} // namespace

class TestTelegramSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(42, QStringLiteral("telegramsender"))); }

    // Waits: 50 ms to the first step; 200 between text and pictures, 300
    // after a picture before a picture or Enter, 120 from text to Enter;
    // picture pasted 30 ms after its write; Enter pressed 80 ms after its
    // dispatch; 300 ms between segments.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "250 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "280 Ctrl+V", "480 Shift+Enter", "710 Ctrl+V", "1090 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "280 Shift+Enter", "510 Ctrl+V"}
            << QStringList{} << QStringList{"image:8x8", "text:\\n", "image:10x6"};
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "250 Enter", "550 Ctrl+V", "780 Ctrl+V", "1160 Enter", "1460 Ctrl+V"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("attachment is not sent, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "250 Enter"}
            << QStringList{"text:请查收"} << QStringList{};
        QTest::newRow("attachment is not sent") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V"} << QStringList{} << QStringList{"text:请查收"};
    }

    void shapes() { runShapeRow<TelegramSender>(desk::Client::Telegram, m); }

    // Nothing to send: with auto-send off the send completes inside
    // sendScript; a refused activation returns false and no signal follows.
    void nothingToSendAndRefusal()
    {
        SenderDesk<TelegramSender> d(desk::Client::Telegram);
        AutoSendScope scope(false);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("attachment only")), d.client.window));
        QCOMPARE(d.completions.size(), 1);
        QVERIFY(d.succeeded());
        d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        QVERIFY(!d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        d.fake.advance(2000);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.inputsAfter(d.start), 0);
    }

    // A script with content of which the sender made no step: nothing is
    // typed, and the send ends failed (the user is told it did not go),
    // not as sent.
    void contentWithoutStepsIsNoSend()
    {
        SenderDesk<StepLessSender> d(desk::Client::Telegram);
        AutoSendScope scope(true);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        d.fake.advance(2000);
        QVERIFY(d.sender.queues > 0);
        QCOMPARE(d.completions.size(), 1);
        QVERIFY(!d.succeeded());
        QCOMPARE(d.inputsAfter(d.start), 0);
        QVERIFY(d.client.chat->messages().isEmpty());
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, pictures: four attempts") << "images" << "busy clipboard" << 0 << 0 << 4;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 150 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 150 << 1 << -1;
    }

    void faults() { runFaultRow<TelegramSender>(desk::Client::Telegram, m); }
};

TIVRA_TEST_MAIN(TestTelegramSender)
#include "tst_telegramsender.moc"

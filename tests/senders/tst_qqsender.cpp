// The QQ sender on the fake desktop's virtual clock: the timeline of each
// script shape with auto-send on and off, the send-to dialog that follows an
// attachment, the recent-text record, and the faults that must end a send
// with one failure and no further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/PasteTaken.h"
#include "sending/RecentSentTextRegistry.h"
#include "sending/SendLeftover.h"
#include "sending/senders/QQSender.h"

#include <QTemporaryDir>

using namespace senders_test;

class TestQQSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(41, QStringLiteral("qqsender"))); }

    // Waits: 200 ms to the first step; a text's paste is read back from
    // the page's input at once (Ctrl+A, Ctrl+C and the keys back to the
    // end); text→image, image→text 200; image pasted 30 ms after its
    // clipboard write; image→Enter 150, text→Enter
    // 120, Enter→attachment 500; Enter pressed 80 ms after its dispatch;
    // the file pasted 120 ms after its CF_HDROP write; with auto-send the
    // send-to confirmation 700 ms after the file's paste, Enter 150 ms later
    // when the chat window is still in front.
    void shapes_data()
    {
        addShapeColumns();

        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "400 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "430 Ctrl+V", "630 Shift+Enter", "860 Ctrl+V", "1010 Ctrl+A+C+Shift+Home+End+Right+End", "1090 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "230 Ctrl+V", "430 Shift+Enter", "660 Ctrl+V", "660 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"image:8x8", "text:\\n", "image:10x6"};
        // Every segment but the last ends with Enter; 300 ms between them.
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "400 Enter", "700 Ctrl+V", "700 Ctrl+A+C+Shift+Home+End+Right+End", "930 Ctrl+V", "1080 Ctrl+A+C+Shift+Home+End+Right+End", "1160 Enter", "1460 Ctrl+V", "1460 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("segments, auto-send") << "segments" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "400 Enter", "700 Ctrl+V", "700 Ctrl+A+C+Shift+Home+End+Right+End", "930 Ctrl+V", "1080 Ctrl+A+C+Shift+Home+End+Right+End", "1160 Enter", "1460 Ctrl+V", "1460 Ctrl+A+C+Shift+Home+End+Right+End", "1660 Enter"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8", "text:丙"} << QStringList{};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "400 Enter", "900 WriteFileDrop(%W, %A)", "1020 Ctrl+V", "1870 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "400 WriteFileDrop(%W, %A)", "520 Ctrl+V", "520 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
    }

    void shapes() { runShapeRow<QQSender>(desk::Client::QQ, m); }

    // With auto-send the file's send-to dialog (a window of QQ's process
    // titled "发送给…") is brought to the front 700 ms after the paste and
    // receives Enter 80 ms later; the chat window gets no Enter of its own.
    void sendToDialogIsConfirmed()
    {
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(true);
        WindowId dialog = 0;
        d.fake.at(d.start + 300, [&] {
            dialog = d.fake.window().cls(QStringLiteral("Chrome_WidgetWin_1")).title(QStringLiteral("发送给 张三"))
                         .process(desk::clientImage(desk::Client::QQ), d.client.pid).rect({400, 300, 900, 700}).add();
            d.fake.chatInput(dialog);
            d.fake.setForeground(d.client.window);
        });
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("attachment only")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        QCOMPARE(d.journal(), fillPlaceholders(d, m, {"0 SetForegroundWindow(%W)", "200 WriteFileDrop(%W, %A)", "320 Ctrl+V",
                                                       QStringLiteral("1020 SetForegroundWindow(%1)").arg(d.hex(dialog)), "1100 Enter"}));
        QCOMPARE(d.fake.chatInput(dialog).eventLines().filter(QStringLiteral("key Enter")).size(), 1);
        QVERIFY(d.messages().isEmpty());
        QVERIFY(QQSender::isSendConfirmDialog(dialog));
        d.fake.setWindowTitle(dialog, QStringLiteral("文件(3)"));
        QVERIFY(!QQSender::isSendConfirmDialog(dialog));
        d.fake.setWindowTitle(dialog, QStringLiteral("确认发送(1)"));
        QVERIFY(QQSender::isSendConfirmDialog(dialog));
    }

    // Closing the chat window before the confirmation fails the send.
    void chatClosedBeforeConfirmation()
    {
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(true);
        d.fake.at(d.start + 600, [&] { d.fake.destroyWindow(d.client.window); });
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("attachment only")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.failedOnce());
        QCOMPARE(d.inputsAfter(d.completedAt), 0);
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text+images" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, pictures: four attempts") << "images" << "busy clipboard" << 0 << 0 << 4;
        QTest::newRow("busy clipboard, attachment: nine attempts") << "attachment only" << "busy clipboard" << 0 << 0 << 9;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 300 << 1 << -1;
        QTest::newRow("window gone before the attachment") << "attachment" << "window gone" << 600 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 300 << 1 << -1;
        QTest::newRow("another program takes the clipboard") << "text" << "clipboard taken" << 0 << 0 << -1;
    }

    void faults() { runFaultRow<QQSender>(desk::Client::QQ, m); }

    // The attachment's CF_HDROP write: a refused SetClipboardData is retried
    // 250 ms apart and fails the send on the ninth attempt; a failed
    // allocation fails at once; a read-back that keeps saying no is retried
    // and fails the send on the ninth attempt without a paste (the clipboard
    // may hold another program's content).
    void fileDropFaults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("success");
        QTest::addColumn<qint64>("lastWriteAt");
        QTest::newRow("SetClipboardData refused") << int(Fault::ClipboardSetDataFails) << 9 << false << qint64(200 + 8 * 250);
        QTest::newRow("no memory") << int(Fault::ClipboardAllocFails) << 1 << false << qint64(200);
        QTest::newRow("read-back says no") << int(Fault::FileDropReadBackFalse) << 9 << false << qint64(200 + 8 * 250);
    }

    void fileDropFaults()
    {
        QFETCH(int, fault);
        QFETCH(int, writes);
        QFETCH(bool, success);
        QFETCH(qint64, lastWriteAt);
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(false);
        d.fake.setFault(Fault(fault));
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("attachment only")), d.client.window));
        QVERIFY(d.run());
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), success);
        const QList<JournalEntry> drops = d.fake.journalSlice({QStringLiteral("WriteFileDrop")}, d.start);
        QCOMPARE(drops.size(), writes);
        QCOMPARE(drops.last().ms - d.start, lastWriteAt);
        QCOMPARE(d.pastes(), success ? 1 : 0);
        QCOMPARE(d.draft(), success ? QStringList{"file:报价单.pdf"} : QStringList{});
    }

    // Only files inside the attachments folder go out: a path elsewhere (or
    // one that climbs out of the folder) is dropped when the queue is built;
    // a bare name stands for the file in the folder.
    void attachmentConfinedToItsFolder()
    {
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(false);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("secret.txt"));
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
        QCOMPARE(ChatSenderFrame::resolveAttachment(outside), QString());
        QCOMPARE(ChatSenderFrame::resolveAttachment(folder + QStringLiteral("/../../") + QFileInfo(outside).fileName()), QString());
        QCOMPARE(ChatSenderFrame::resolveAttachment(QStringLiteral("报价单.pdf")), QFileInfo(m.attachment).canonicalFilePath());
        Script s;
        s.plainContent = QStringLiteral("看附件");
        s.attachmentFile = outside;
        QCOMPARE(d.sender.createSendQueue(s).size(), 1);
    }

    // QQ's window is drawn by Chromium, and a busy page puts a paste in its
    // input long after the browser's first read of it: that read is heard
    // at once, the text reaches the input only 700 ms after its paste. The
    // input is read back after the text's paste until it shows the text;
    // only then does the picture go on the clipboard, and the Enter (with
    // auto-send) follows the picture: the message arrives whole, once, and
    // the send succeeds.
    void busyPageGetsEachPartBeforeTheNext_data()
    {
        QTest::addColumn<bool>("autoSend");
        QTest::newRow("auto-send") << true;
        QTest::newRow("left in the input") << false;
    }

    void busyPageGetsEachPartBeforeTheNext()
    {
        QFETCH(bool, autoSend);
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(autoSend);
        d.client.chat->setPasteReadDelay(700);
        const auto early = desk::textOnlyReadAt(d.fake, d.client.window, d.start + 201);  // the text's paste goes at 200
        Script s;
        s.plainContent = QStringLiteral("请看截图");
        s.appendTextBlock(s.plainContent);
        s.appendImageBlock(m.small1);
        QVERIFY(d.sender.sendScript(s, d.client.window));
        QVERIFY(d.run());
        QCOMPARE(*early, 1);  // the browser's early read came
        QVERIFY2(d.succeeded(), qPrintable(PasteTaken::shortfallMessage(d.client.window)));
        QCOMPARE(PasteTaken::shortfall(d.client.window), PasteTaken::Outcome::Taken);
        QCOMPARE(d.pastes(), 2);  // the text's and the picture's, each once
        if (autoSend) {
            QCOMPARE(d.messages(), QStringList{QStringLiteral("text:请看截图\\n + image:8x8")});
            QVERIFY(d.draft().isEmpty());
        } else {
            QVERIFY(d.messages().isEmpty());
            QCOMPARE(d.draft(), (QStringList{QStringLiteral("text:请看截图\\n"), QStringLiteral("image:8x8")}));
        }
        QVERIFY(!SendLeftover::hasLeftover(d.client.window));
    }

    void textsAreRecorded()
    {
        SenderDesk<QQSender> d(desk::Client::QQ);
        AutoSendScope scope(false);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(RecentSentTextRegistry::contains(QStringLiteral("您好")));
    }
};

TIVRA_TEST_MAIN(TestQQSender)
#include "tst_qqsender.moc"

// The WhatsApp desktop sender on the fake desktop's virtual clock: the
// timeline of each script shape with auto-send on and off, where its Enter
// goes (a WhatsApp dialog of the client's own process, else the chat
// window), and the faults that must end a send with one failure and no
// further input.

#include "SenderDesk.h"
#include "support/TestEnvironment.h"

#include "sending/senders/WhatsAppDesktopSender.h"

using namespace senders_test;

class TestWhatsAppDesktopSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(47, QStringLiteral("whatsappdesktop"))); }

    // Waits: 50 ms to the first step; a text pasted, 100 ms, then 100 more;
    // a picture pasted 30 ms after its write, then 400 (300 after a later
    // picture); Enter looked for 100 ms after its dispatch, the chat window
    // brought to the front and Enter 50 ms later, then 500; the file pasted
    // 120 ms after its write, then 500; 300 ms between segments.
    void shapes_data()
    {
        addShapeColumns();
        QTest::newRow("text, auto-send") << "text" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter"}
            << QStringList{"text:您好"} << QStringList{};
        QTest::newRow("text") << "text" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V"} << QStringList{} << QStringList{"text:您好"};
        QTest::newRow("text and images, auto-send") << "text+images" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "280 Ctrl+V", "680 Shift+Enter", "910 Ctrl+V",
                           "1310 SetForegroundWindow(%W)", "1360 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{};
        QTest::newRow("images") << "images" << false
            << QStringList{"0 SetForegroundWindow(%W)", "80 Ctrl+V", "480 Shift+Enter", "710 Ctrl+V"}
            << QStringList{} << QStringList{"image:8x8", "text:\\n", "image:10x6"};
        QTest::newRow("segments") << "segments" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter", "700 Ctrl+V",
                           "930 Ctrl+V", "1430 SetForegroundWindow(%W)", "1480 Enter", "1780 Ctrl+V"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"};
        QTest::newRow("attachment, auto-send") << "attachment" << true
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter",
                           "900 WriteFileDrop(%W, %A)", "1020 Ctrl+V", "1620 SetForegroundWindow(%W)", "1670 Enter"}
            << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{};
        QTest::newRow("attachment") << "attachment" << false
            << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "250 WriteFileDrop(%W, %A)", "370 Ctrl+V"}
            << QStringList{} << QStringList{"text:请查收", "file:报价单.pdf"};
    }

    void shapes() { runShapeRow<WhatsAppDesktopSender>(desk::Client::WhatsAppDesktop, m); }

    // Where Enter goes when another WhatsApp-looking window exists: a dialog
    // of the client's own process that holds the focus gets it at once; one
    // that is merely open is brought to the front first; a window of another
    // process, or of no dialog size, never gets it.
    void enterTarget_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<WinRect>("rect");
        QTest::addColumn<bool>("ownProcess");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("dialogGetsEnter");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("focused dialog") << "whatsapp 语音通话" << WinRect{300, 200, 900, 700} << true << true << true
                                        << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 Enter"};
        QTest::newRow("open dialog") << "WhatsApp" << WinRect{300, 200, 1100, 800} << true << false << true
                                     << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%D)", "400 Enter"};
        QTest::newRow("another process's window") << "WhatsApp" << WinRect{300, 200, 1100, 800} << false << false << false
                                                   << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter"};
        QTest::newRow("too wide for a dialog") << "WhatsApp" << WinRect{0, 0, 1001, 600} << true << false << false
                                               << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter"};
        QTest::newRow("too low for a dialog") << "WhatsApp" << WinRect{0, 0, 600, 299} << true << false << false
                                              << QStringList{"0 SetForegroundWindow(%W)", "50 Ctrl+V", "350 SetForegroundWindow(%W)", "400 Enter"};
    }

    void enterTarget()
    {
        QFETCH(QString, title);
        QFETCH(WinRect, rect);
        QFETCH(bool, ownProcess);
        QFETCH(bool, focused);
        QFETCH(bool, dialogGetsEnter);
        QFETCH(QStringList, journal);
        SenderDesk<WhatsAppDesktopSender> d(desk::Client::WhatsAppDesktop);
        const WindowId dialog = d.fake.window().cls(QStringLiteral("ApplicationFrameWindow")).title(title)
                                    .process(ownProcess ? desk::clientImage(desk::Client::WhatsAppDesktop) : QStringLiteral("C:/x/chrome.exe"),
                                             ownProcess ? d.client.pid : 321)
                                    .rect(rect).add();
        d.fake.chatInput(dialog);
        d.fake.setForeground(d.client.window);
        if (focused)
            d.fake.at(d.start + 300, [&] { d.fake.setForeground(dialog); });
        AutoSendScope scope(true);
        QVERIFY(d.sender.sendScript(m.script(QStringLiteral("text")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        for (QString &l : journal)
            l.replace(QLatin1String("%W"), d.hex(d.client.window)).replace(QLatin1String("%D"), d.hex(dialog));
        QCOMPARE(d.journal(), journal);
        const int dialogEnters = d.fake.chatInput(dialog).eventLines().filter(QStringLiteral("key Enter")).size();
        QCOMPARE(dialogEnters, dialogGetsEnter ? 1 : 0);
        QCOMPARE(d.messages(), dialogGetsEnter ? QStringList{} : QStringList{"text:您好"});
    }

    void faults_data()
    {
        addFaultColumns();
        QTest::newRow("busy clipboard, text") << "text" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, picture: one attempt") << "images" << "busy clipboard" << 0 << 0 << 1;
        QTest::newRow("busy clipboard, attachment: nine attempts") << "attachment only" << "busy clipboard" << 0 << 0 << 9;
        QTest::newRow("window gone before Enter") << "text" << "window gone" << 200 << 1 << -1;
        QTest::newRow("window gone before a picture") << "text+images" << "window gone" << 200 << 1 << -1;
        QTest::newRow("the user clicks away before a picture") << "text+images" << "user clicks away" << 200 << 1 << -1;
    }

    void faults() { runFaultRow<WhatsAppDesktopSender>(desk::Client::WhatsAppDesktop, m); }
};

TIVRA_TEST_MAIN(TestWhatsAppDesktopSender)
#include "tst_whatsappdesktopsender.moc"

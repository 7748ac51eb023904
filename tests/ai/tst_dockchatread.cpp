// The chat read of the docked window: the text rules (system notices, the
// customer messages the agent has not answered, the latest message), which
// client a window belongs to, and the failures that happen before the cloud
// is asked.

#include "ai/DockChatRead.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"
#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

namespace desk = tivra::testing::desk;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

class TestDockChatRead : public QObject
{
    Q_OBJECT

private slots:
    void systemLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("system");
        QTest::newRow("pat between names") << QStringLiteral("张三 拍了拍 李四") << true;
        QTest::newRow("recall") << QStringLiteral("对方撤回了一条消息") << true;
        QTest::newRow("new messages marker") << QStringLiteral("—— 以下是新消息 ——") << true;
        QTest::newRow("group invite") << QStringLiteral("王五邀请你加入群聊") << true;
        QTest::newRow("question") << QStringLiteral("这件衣服有红色吗？") << false;
        QTest::newRow("customer's words, not a pat") << QStringLiteral("拍了拍照片") << false;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void systemLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, system);
        QCOMPARE(isChatSystemLine(text), system);
    }

    void unrepliedMessages_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("fallback");
        QTest::addColumn<QStringList>("expected");
        const QStringList fb{QStringLiteral("备用")};
        QTest::newRow("after the agent's last line")
            << QStringLiteral("[对方] 在吗\n[我方] 在的\n[对方]  有货吗 \n\n[对方] 红色的") << fb
            << QStringList{QStringLiteral("有货吗"), QStringLiteral("红色的")};
        QTest::newRow("agent answered last") << QStringLiteral("[对方] 在吗\n[我方] 在的") << fb << fb;
        QTest::newRow("blank transcript") << QStringLiteral("  \n ") << fb << fb;
        QTest::newRow("empty customer body adds nothing")
            << QStringLiteral("[我方] 好\n[对方]\n[对方] 谢谢") << fb << QStringList{QStringLiteral("谢谢")};
        QTest::newRow("unlabelled lines ignored") << QStringLiteral("昨天 10:00\n[对方] 发货了吗") << fb
                                                  << QStringList{QStringLiteral("发货了吗")};
    }
    void unrepliedMessages()
    {
        QFETCH(QString, transcript);
        QFETCH(QStringList, fallback);
        QFETCH(QStringList, expected);
        QCOMPARE(extractUnrepliedCustomerMessages(transcript, fallback), expected);
    }

    void finalizeTakesTheLastMessageOrFallsBackToTheTranscript()
    {
        DockChatReadResult r;
        r.customerMessages = {QStringLiteral("第一"), QStringLiteral("  第二  ")};
        finalizeDockChatRead(r);
        QCOMPARE(r.latestCustomerMessage, QStringLiteral("第二"));

        // Blank messages from the service: the transcript's customer lines
        // after the agent's last line supply the list.
        DockChatReadResult blank;
        blank.customerMessages = {QStringLiteral("  ")};
        blank.transcript = QStringLiteral("[对方] 旧问题\n[我方] 回复\n[对方] 新问题");
        finalizeDockChatRead(blank);
        QCOMPARE(blank.customerMessages, QStringList{QStringLiteral("新问题")});
        QCOMPARE(blank.latestCustomerMessage, QStringLiteral("新问题"));

        DockChatReadResult answered;
        answered.transcript = QStringLiteral("[对方] 问题\n[我方] 回复");
        finalizeDockChatRead(answered);
        QVERIFY(answered.latestCustomerMessage.isEmpty());
    }

    void platformKeysAndNames()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const struct
        {
            desk::Client client;
            const char *key;
        } rows[] = {
            {desk::Client::WeChat, "wechat"},       {desk::Client::WeCom, "wecom"},
            {desk::Client::QQ, "qq"},               {desk::Client::DingTalk, "dingtalk"},
            {desk::Client::Telegram, "telegram"},   {desk::Client::WhatsAppWeb, "whatsapp_web"},
            {desk::Client::Pinduoduo, "pinduoduo"}, {desk::Client::Feige, "doudian"},
            {desk::Client::Notepad, ""},
        };
        for (const auto &row : rows) {
            const desk::ChatClient c = desk::addClient(fake, row.client);
            QCOMPARE(detectChatReadPlatform(&manager, c.window), QString::fromLatin1(row.key));
            QVERIFY(detectChatReadPlatform(nullptr, c.window).isEmpty());
        }
        QVERIFY(detectChatReadPlatform(&manager, 0).isEmpty());
        QCOMPARE(chatReadPlatformDisplayName(QStringLiteral("doudian")), QStringLiteral("抖店"));
        QCOMPARE(chatReadPlatformDisplayName(QStringLiteral("feige")), QStringLiteral("feige"));
    }

    // Failures before any cloud request: each gives its text, and only the
    // screenshot clients try a capture.
    void failuresBeforeTheCloud()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        ClipboardManager clipboard;

        const desk::ChatClient notepad = desk::addClient(fake, desk::Client::Notepad);
        DockChatReadResult r = readDockChatContext(notepad.window, &manager, &clipboard);
        QCOMPARE(r.error, QStringLiteral("当前吸附窗口暂不支持自动读取聊天内容"));
        QVERIFY(r.platform.isEmpty());

        const desk::ChatClient qq = desk::addClient(fake, desk::Client::QQ);
        r = readDockChatContext(qq.window, &manager, nullptr);
        QCOMPARE(r.platform, QStringLiteral("qq"));
        QCOMPARE(r.error, QStringLiteral("QQ 聊天读取组件未就绪"));
        r = readDockChatContext(qq.window, &manager, &clipboard);
        QCOMPARE(r.error, QStringLiteral("无法读取 QQ 聊天内容"));
        QVERIFY(r.latestCustomerMessage.isEmpty());
        QVERIFY(fake.journalSlice(QStringList{QStringLiteral("CaptureWindow")}).isEmpty());

        // A WeChat window whose capture fails.
        const desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat);
        fake.setFault(tivra::platform::testing::Fault::CaptureFails);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\[ScreenCapture\\]")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\[DockChatRead\\] capture_failed platform= wechat")));
        r = readDockChatContext(wechat.window, &manager, &clipboard);
        QCOMPARE(r.platform, QStringLiteral("wechat"));
        QCOMPARE(r.error, QStringLiteral("无法获取聊天信息窗口"));
        QCOMPARE(fake.journalSlice(QStringList{QStringLiteral("CaptureWindow")}).size(), 1);
    }
};

TIVRA_TEST_MAIN_GUI(TestDockChatRead)
#include "tst_dockchatread.moc"

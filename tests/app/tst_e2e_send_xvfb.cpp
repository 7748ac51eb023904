// The program's main road end to end on the test's own X server: the real
// main window signs the devserver's demo account in, the agent works in an
// editor (a desk probe), comes back to the program and double-clicks a
// script row; the script is typed into the editor. An AI assistant reply
// to a typed question is typed there the same way.

#include "ai/AiTestSupport.h"
#include "app/Application.h"
#include "app/E2eSupport.h"
#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "app/widgets/AIAssistantWidget.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/ShellHookFlashBridge.h"
#include "ui/settings/AutoReplySettingsPage.h"
#include "ui/settings/SettingsDialog.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/X11TestServer.h"
#include "sending/ManualSendLock.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"
#include "storage/DatabaseManager.h"
#include "support/DeskInput.h"
#include "support/DeskProbe.h"
#include "support/DevServerProcess.h"
#include "support/OpenboxProcess.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "support/UserHands.h"
#include "ui/account/AuthPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

using namespace tivra::test;
using e2e::kDemoPassword;

class TestEndToEndSend : public QObject {
    Q_OBJECT

    DevServerProcess m_server;
    MainWindow *m_window = nullptr;
    ApplicationShell *m_shell = nullptr;
    QElapsedTimer m_elapsed;
    std::unique_ptr<DeskProbe> m_editor;
    std::unique_ptr<DeskProbe> m_chatA;  // two chats the agent goes between, opened by the case that needs them
    std::unique_ptr<DeskProbe> m_chatB;
    int m_quickLooks = 0;
    OpenboxProcess m_windowManager;

    bool libraryShown() const
    {
        return m_window && !m_window->isAuthOverlayVisible() && m_window->scriptManager()
            && m_window->currentCategoryId() > 0 && !m_window->scriptManager()->scriptItems().isEmpty();
    }

    // The first (or last) row of the current page that is a script with text.
    ScriptListItem *textRow(bool last = false) const
    {
        ScriptListItem *found = nullptr;
        for (ScriptListItem *item : m_window->scriptManager()->scriptItems()) {
            if (item->script().itemType == 0 && !item->script().plainContent.trimmed().isEmpty()) {
                found = item;
                if (!last)
                    break;
            }
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        // A window manager keeps the active window as a desktop does.
        TIVRA_REQUIRE_PROGRAM("openbox");
        e2e::startDemoServer(m_server, QStringLiteral("e2e-send-device"), QStringLiteral("e2e-send-probe"));
        if (QTest::currentTestFailed())
            return;
        qRegisterMetaType<AuthPanel *>();
        MainWindow::setNoticeHandler([](const QString &, const QString &) {});
        ScriptController::setTipHandler([](const QString &, int) {});
        AppSettings::instance().setDoubleClickAutoSend(false);

        DeskProbe::Options o;
        o.processName = QStringLiteral("notepad++.exe");
        o.resClass = QStringLiteral("Notepad++");
        o.title = QStringLiteral("new 1 - Notepad++");
        o.geometry = QRect(900, 100, 600, 400);
        m_editor = std::make_unique<DeskProbe>();
        QVERIFY2(m_editor->start(o), qPrintable(m_editor->errorString()));
        m_windowManager.start(m_editor->windowId());
    }

    void cleanupTestCase()
    {
        m_windowManager.stop();
        delete m_shell;
        m_shell = nullptr;
        delete m_window;
        m_window = nullptr;
        if (m_editor)
            m_editor->stop();
        m_chatA.reset();
        m_chatB.reset();
    }

    void doubleClickTypesTheScriptIntoTheLastWindow()
    {
        m_elapsed.start();
        m_window = new MainWindow(DatabaseManager::instance());
        m_shell = new ApplicationShell(StartupOptions(), m_window, CloudService::instance(), DatabaseManager::instance(),
                                       m_elapsed);
        m_shell->begin();
        QVERIFY(m_window->scriptController());

        AuthPanel *panel = m_window->authPanelWidget();
        QVERIFY(panel);
        auto *account = panel->findChild<QLineEdit *>(QStringLiteral("accountEdit"));
        auto *secret = panel->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("loginButton"));
        QVERIFY(account && secret && button);
        QTest::keyClicks(account, QStringLiteral("demo"));
        QTest::keyClicks(secret, QString::fromLatin1(kDemoPassword));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);

        // The agent types in the editor, then comes back to the program.
        QVERIFY(m_editor->focus());
        WindowManager *windows = m_window->scriptController()->windowManager();
        QTRY_VERIFY2_WITH_TIMEOUT(windows->recentWindows().contains(m_editor->windowId()),
                                  qPrintable(QStringLiteral("probe %1, foreground %2, recent %3")
                                                 .arg(m_editor->windowId())
                                                 .arg(tivra::platform::current().windows().foregroundWindow())
                                                 .arg(QString::number(windows->recentWindows().size()))),
                                  10000);
        m_window->raise();
        m_window->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->scriptController()->getLastTargetWindow(), m_editor->windowId(), 10000);

        ScriptListItem *row = textRow();
        QVERIFY(row);
        const Script script = row->script();
        QSignalSpy done(m_window->scriptController(), &ScriptController::sendCompleted);
        m_editor->clearEvents();
        QTest::mouseDClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        const QJsonObject paste = m_editor->waitFor(QStringLiteral("paste"));
        QVERIFY2(!paste.isEmpty(), "the editor received no paste");
        const QString firstSegment = script.plainContent.split(QStringLiteral("#分段#")).first().trimmed();
        QVERIFY2(paste.value(QStringLiteral("text")).toString().contains(firstSegment.left(8)),
                 qPrintable(paste.value(QStringLiteral("text")).toString() + QStringLiteral(" / ") + firstSegment));
        QVERIFY(!m_window->scriptController()->manualSendLock()->isActive());
    }

    // A script hotkey from end to end: the signed-in main window binds a
    // system-wide chord to the script, the agent works in the editor, one
    // press of the chord (typed once through XTest) types the script there.
    void scriptHotkeyTypesTheScriptIntoTheWindowInFront()
    {
        QVERIFY(libraryShown());
        QTRY_VERIFY(m_window->hotkeyManager());
        // Another script than the one sent just before: a repeat of the same
        // send within moments is refused as a double send.
        ScriptListItem *row = textRow(true);
        QVERIFY(row);
        QVERIFY(row != textRow());
        const Script script = row->script();
        const QString chord = QStringLiteral("Ctrl+Shift+F9");
        QVERIFY(m_window->scriptController()->updateScriptHotkey(script.id, chord));
        m_window->onHotkeyChanged(script.id, chord);
        QCOMPARE(m_window->hotkeyManager()->scriptHotkeyBindings().value(script.id), chord);

        QVERIFY(m_editor->focus());
        QTRY_COMPARE_WITH_TIMEOUT(tivra::platform::current().windows().foregroundWindow(),
                                  tivra::platform::WindowId(m_editor->windowId()), 10000);
        QSignalSpy done(m_window->scriptController(), &ScriptController::sendCompleted);
        m_editor->clearEvents();
        auto &input = tivra::platform::current().input();
        const auto key = [&input](quint32 vk, bool up) {
            tivra::platform::InputRecord r;
            r.type = tivra::platform::InputRecord::Keyboard;
            r.key.vk = quint16(vk);
            r.key.scan = quint16(input.mapVirtualKey(vk, tivra::platform::w32::MAPVK_VK_TO_VSC));
            r.key.flags = up ? tivra::platform::w32::KEYEVENTF_KEYUP : 0;
            return r;
        };
        namespace w32 = tivra::platform::w32;
        const quint32 f9 = w32::VK_F1 + 8;
        input.sendInput({key(w32::VK_CONTROL, false), key(w32::VK_SHIFT, false), key(f9, false), key(f9, true),
                         key(w32::VK_SHIFT, true), key(w32::VK_CONTROL, true)});
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        const QJsonObject paste = m_editor->waitFor(QStringLiteral("paste"));
        QVERIFY2(!paste.isEmpty(), "the editor received no paste");
        const QString firstSegment = script.plainContent.split(QStringLiteral("#分段#")).first().trimmed();
        QVERIFY2(paste.value(QStringLiteral("text")).toString().contains(firstSegment.left(8)),
                 qPrintable(paste.value(QStringLiteral("text")).toString() + QStringLiteral(" / ") + firstSegment));
        QCOMPARE(done.size(), 1);
        m_window->scriptController()->removeScriptHotkey(script.id);
        m_window->onHotkeyChanged(script.id, QString());
    }

    // The AI assistant from end to end: a typed question goes to the cloud,
    // its replies are listed as the temporary AI category's rows, and a
    // double-click types one into the editor the agent worked in.
    void assistantReplyTypedIntoTheEditor()
    {
        QVERIFY(libraryShown());
        QVERIFY(m_editor->focus());
        QTRY_COMPARE_WITH_TIMEOUT(tivra::platform::current().windows().foregroundWindow(),
                                  tivra::platform::WindowId(m_editor->windowId()), 10000);
        m_window->raise();
        m_window->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->scriptController()->getLastTargetWindow(), m_editor->windowId(), 10000);

        auto *assistantButton = m_window->findChild<QPushButton *>(QStringLiteral("assistantButton"));
        QVERIFY(assistantButton && assistantButton->isVisible());
        QTest::mouseClick(assistantButton, Qt::LeftButton);
        AIAssistantWidget *assistant = m_window->uiManager()->assistantView();
        QTRY_VERIFY(assistant && assistant->isVisible());
        assistant->inputEdit()->setPlainText(QStringLiteral("运费谁出？"));
        QTest::mouseClick(assistant->generateButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!assistant->isBusy(), 30000);

        const int category = m_window->scriptController()->getTemporaryAiCategoryId();
        QVERIFY(category >= 1);
        ScriptListItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = textRow()) && row->isVisible() && row->script().categoryId == category, 10000);
        const Script script = row->script();
        QSignalSpy done(m_window->scriptController(), &ScriptController::sendCompleted);
        m_editor->clearEvents();
        QTest::mouseDClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        const QJsonObject paste = m_editor->waitFor(QStringLiteral("paste"));
        QVERIFY2(!paste.isEmpty(), "the editor received no paste");
        QVERIFY2(paste.value(QStringLiteral("text")).toString().contains(script.plainContent.trimmed().left(8)),
                 qPrintable(paste.value(QStringLiteral("text")).toString() + QStringLiteral(" / ") + script.plainContent));
        QTest::mouseClick(assistantButton, Qt::LeftButton);
    }

    // Auto-reply as the agent uses it: a reply category chosen for the
    // Pinduoduo workbench in the auto-reply settings, auto-reply switched on
    // in the status bar, the
    // workbench's reminder pops up while the agent is away; one script of the
    // category arrives in the workbench and nowhere else (a browser dressed
    // the same way gets nothing). Switched off in the status bar, a new
    // reminder gets no click and no keystroke.
    void autoReplyAnswersTheReminderInTheWorkbenchOnly()
    {
        QVERIFY(libraryShown());
        AutoReplyManager *autoReply = m_window->autoReplyManager();
        QVERIFY(autoReply);
        auto *autoReplyButton = m_window->findChild<QPushButton *>(QStringLiteral("autoReplyButton"));
        QVERIFY(autoReplyButton && autoReplyButton->isVisible() && autoReplyButton->isEnabled());
        // The program keeps to the left, clear of the workbench and the popups.
        m_window->move(0, 0);

        const auto workbench = [](const QString &process, const QString &title, const QString &popup,
                                  const QRect &geometry) {
            DeskProbe::Options o;
            o.processName = process;
            o.resClass = QStringLiteral("PddWorkbenchFrame");
            o.title = title;
            o.geometry = geometry;
            o.extraArgs = {QStringLiteral("--popup"), popup, QStringLiteral("--popup-closes")};
            return o;
        };
        DeskProbe decoy;
        QVERIFY2(decoy.start(workbench(QStringLiteral("chrome"), QStringLiteral("拼多多工作台 - Chrome"),
                                       QStringLiteral("MsgRemindDlg|新消息|300x120+1500+750"),
                                       QRect(1250, 100, 600, 500))),
                 qPrintable(decoy.errorString()));
        DeskProbe shop;
        QVERIFY2(shop.start(workbench(QStringLiteral("PddWorkbench"), QStringLiteral("拼多多工作台"),
                                      QStringLiteral("MsgRemindDlg|新消息|300x120+1500+900"),
                                      QRect(450, 150, 700, 500))),
                 qPrintable(shop.errorString()));

        // The scripts of the category shown: one of them is the reply.
        const int categoryId = m_window->currentCategoryId();
        QStringList replies;
        for (ScriptListItem *item : m_window->scriptManager()->scriptItems()) {
            if (item->script().itemType == 0 && !item->script().plainContent.trimmed().isEmpty())
                replies << item->script().plainContent.split(QStringLiteral("#分段#")).first().trimmed();
        }
        QVERIFY(!replies.isEmpty());

        // The auto-reply settings: checks every second once the agent has
        // been away 5 s; the workbench answers with a random script of the
        // category shown.
        const QString key = QStringLiteral("pinduoduo");
        QStringList warnings;
        AutoReplySettingsPage::setWarningHandlerForTesting(
            [&](QWidget *, const QString &title, const QString &text) { warnings << title + u'|' + text; });
        m_window->uiManager()->openSettings(SettingsDialog::AutoReply);
        QPointer<SettingsDialog> dialog = m_window->uiManager()->settingsDialog();
        QTRY_VERIFY(dialog && dialog->isVisible());
        auto *page = qobject_cast<AutoReplySettingsPage *>(dialog->page(SettingsDialog::AutoReply));
        QVERIFY(page);
        page->intervalSpinBox()->setValue(1);
        page->idleSecondsSpinBox()->setValue(5);
        int tab = -1;
        for (int i = 0; i < page->tabCount() && tab < 0; ++i)
            tab = page->tabPlatform(i) == key ? i : -1;
        QVERIFY(tab >= 0);
        page->switchToTab(tab);
        const AutoReplySettingsPage::PlatformWidgets *w = page->platformWidgets(key);
        QVERIFY(w);
        w->randomModeRadio->click();
        for (int i = 0; i < w->randomGroupCombo->count() && w->randomCategoryCombo->findData(categoryId) < 0; ++i)
            w->randomGroupCombo->setCurrentIndex(i);
        QVERIFY(w->randomCategoryCombo->findData(categoryId) >= 0);
        w->randomCategoryCombo->setCurrentIndex(w->randomCategoryCombo->findData(categoryId));
        if (!w->enabledCheckBox->isChecked())
            w->enabledCheckBox->click();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        QCOMPARE(autoReply->platformCategoryId(key), categoryId);
        QCOMPARE(autoReply->replyMode(key), 0);
        QVERIFY(autoReply->isPlatformEnabled(key));
        QCOMPARE(autoReply->checkInterval(), 1000);
        dialog->close();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        AutoReplySettingsPage::setWarningHandlerForTesting({});
        QSignalSpy replied(autoReply, &AutoReplyManager::autoReplySent);
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        QVERIFY(autoReply->isEnabled());
        QVERIFY(autoReplyButton->isChecked());

        QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, 30000);
        QCOMPARE(replied.first().at(0).toString(), key);
        QCOMPARE(replied.first().at(1).toBool(), true);
        const QJsonObject message = shop.waitFor(QStringLiteral("message"));
        QVERIFY2(!message.isEmpty(), "the workbench received no reply");
        const QString text = tivra::test::renderMessage(message);
        QVERIFY2(std::any_of(replies.cbegin(), replies.cend(),
                             [&](const QString &reply) { return text.contains(reply.left(8)); }),
                 qPrintable(text));
        QVERIFY(!shop.events(QStringLiteral("popup-click")).isEmpty());

        // Off through the switch; then a new reminder.
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        QVERIFY(!autoReply->isEnabled());
        QVERIFY(!autoReplyButton->isChecked());
        QVERIFY(!autoReply->isMonitoring());
        shop.clearEvents();
        QVERIFY(shop.showPopup());
        // Nothing is left to run that could touch a window.
        QVERIFY(!autoReply->isCheckScheduled());
        QVERIFY(!autoReply->isSending());
        QVERIFY(autoReply->sessionLockPlatform().isEmpty());
        // Whatever reached the probes has been reported once they answer.
        QVERIFY(shop.focus());
        QVERIFY(decoy.focus());
        for (const QString &event : {QStringLiteral("popup-click"), QStringLiteral("click"), QStringLiteral("key"),
                                     QStringLiteral("message"), QStringLiteral("paste")}) {
            QVERIFY2(shop.events(event).isEmpty(), qPrintable(event));
            QVERIFY2(decoy.events(event).isEmpty(), qPrintable(event));
        }
        QCOMPARE(replied.count(), 1);
        autoReply->setPlatformEnabled(key, false);
    }

    // WeChat auto-reply in matching mode: a customer's message shows in a
    // window dressed as WeChat, which raises its urgency hint; the
    // conversation is opened where the (scripted) vision service points, the
    // script whose keywords match the message is typed into WeChat's input
    // and sent with Enter, and the status line reports it. A notepad in front
    // of WeChat gets nothing. Switched off while the next message is being
    // read, nothing more is typed anywhere.
    void weChatMatchingReplyGoesIntoWeChatOnly()
    {
        QVERIFY(libraryShown());
        AutoReplyManager *autoReply = m_window->autoReplyManager();
        QVERIFY(autoReply && !autoReply->isEnabled());
        auto *autoReplyButton = m_window->findChild<QPushButton *>(QStringLiteral("autoReplyButton"));
        QVERIFY(autoReplyButton && autoReplyButton->isEnabled());
        m_window->move(0, 0);
        aitest::resetServer(m_server);
        const QString key = QStringLiteral("wechat");

        // The script the customer's question matches, made in the account.
        const int categoryId = m_window->currentCategoryId();
        Script script;
        script.categoryId = categoryId;
        script.teamId = 0;
        script.title = QStringLiteral("开发票");
        script.plainContent = QStringLiteral("亲，发票在订单详情页申请，开好后发到您的邮箱");
        script.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(script.plainContent);
        script.matchKeywords = QStringLiteral("发票怎么开\n开发票");
        QVERIFY2(m_window->scriptController()->addScriptCloudFirst(script, false),
                 qPrintable(m_window->scriptController()->lastError()));

        DeskProbe::Options o;
        o.processName = QStringLiteral("Weixin.exe");
        o.title = QStringLiteral("微信");
        o.geometry = QRect(450, 150, 900, 640);
        DeskProbe weChat;
        QVERIFY2(weChat.start(o), qPrintable(weChat.errorString()));
        DeskProbe::Options n;
        n.title = QStringLiteral("记事本");
        n.geometry = QRect(800, 300, 500, 400);
        DeskProbe notepad;
        QVERIFY2(notepad.start(n), qPrintable(notepad.errorString()));
        QVERIFY(notepad.focus());

        // Matching mode for WeChat with the category of the new script.
        QStringList warnings;
        AutoReplySettingsPage::setWarningHandlerForTesting(
            [&](QWidget *, const QString &title, const QString &text) { warnings << title + u'|' + text; });
        m_window->uiManager()->openSettings(SettingsDialog::AutoReply);
        QPointer<SettingsDialog> dialog = m_window->uiManager()->settingsDialog();
        QTRY_VERIFY(dialog && dialog->isVisible());
        auto *page = qobject_cast<AutoReplySettingsPage *>(dialog->page(SettingsDialog::AutoReply));
        QVERIFY(page);
        page->intervalSpinBox()->setValue(1);
        page->idleSecondsSpinBox()->setValue(5);
        int tab = -1;
        for (int i = 0; i < page->tabCount() && tab < 0; ++i)
            tab = page->tabPlatform(i) == key ? i : -1;
        QVERIFY(tab >= 0);
        page->switchToTab(tab);
        const AutoReplySettingsPage::PlatformWidgets *w = page->platformWidgets(key);
        QVERIFY(w);
        w->aiModeRadio->click();
        for (int i = 0; i < w->aiGroupCombo->count() && w->aiCategoryCombo->findData(categoryId) < 0; ++i)
            w->aiGroupCombo->setCurrentIndex(i);
        QVERIFY(w->aiCategoryCombo->findData(categoryId) >= 0);
        w->aiCategoryCombo->setCurrentIndex(w->aiCategoryCombo->findData(categoryId));
        if (w->aiFallbackCheckBox && w->aiFallbackCheckBox->isChecked())
            w->aiFallbackCheckBox->click();
        if (!w->enabledCheckBox->isChecked())
            w->enabledCheckBox->click();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        QCOMPARE(autoReply->replyMode(key), 1);
        QCOMPARE(autoReply->aiReplyCategoryId(key), categoryId);
        QVERIFY(autoReply->isPlatformEnabled(key));
        dialog->close();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        AutoReplySettingsPage::setWarningHandlerForTesting({});

        // The vision service's readings of what the probe draws: the unread
        // conversation's row, pointed at in the capture of the whole window
        // (its frame included), then the customer's message in it.
        const auto loadReadings = [&](const QJsonArray &drawn, const QString &customer) {
            const QJsonObject row = drawn.first().toObject();
            auto &windows = tivra::platform::current().windows();
            const auto frame = windows.windowRect(weChat.windowId());
            const auto onScreen =
                windows.clientToScreen(weChat.windowId(), QPoint(row.value("x").toInt(), row.value("y").toInt()));
            if (!frame || !onScreen || frame->width() <= 0 || frame->height() <= 0)
                return false;
            const QJsonObject point{{"x", double(onScreen->x() - frame->left) / frame->width()},
                                    {"y", double(onScreen->y() - frame->top) / frame->height()}};
            const QJsonObject session{{"title", "李四"}, {"unread_count_text", "1"}, {"click_point_norm", point}};
            const QJsonObject unread{{"unread_sessions", QJsonArray{session}}};
            const QJsonObject read{{"messages", QJsonArray{customer}},
                                   {"full_context", QStringLiteral("[对方] ") + customer},
                                   {"fallback_reply", ""}};
            return aitest::loadVisionAnswers(m_server, QStringLiteral("detect-unread-sessions"), key, QJsonArray{unread})
                   && aitest::loadVisionAnswers(m_server, QStringLiteral("extract-messages"), key, QJsonArray{read});
        };

        QSignalSpy replied(autoReply, &AutoReplyManager::autoReplySent);
        QVERIFY(m_window->flashBridge());
        QSignalSpy flashes(m_window->flashBridge(), &ShellHookFlashBridge::flashDetected);
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        QVERIFY(autoReply->isEnabled());
        QTRY_VERIFY(m_window->flashBridge()->isRegistered());

        const QString question = QStringLiteral("请问发票怎么开");
        QJsonArray drawn = weChat.showIncoming(1, question);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(loadReadings(drawn, question));
        QVERIFY(weChat.setUrgent(true));
        QTRY_VERIFY_WITH_TIMEOUT(flashes.count() >= 1, 10000);

        const QJsonObject message = weChat.waitFor(QStringLiteral("message"), {}, 40000);
        QVERIFY2(!message.isEmpty(), "WeChat received no reply");
        // The conversation was opened where the unread row was drawn.
        const QJsonObject row = drawn.first().toObject();
        const QList<QJsonObject> clicks = weChat.events(QStringLiteral("click"));
        QVERIFY2(std::any_of(clicks.cbegin(), clicks.cend(),
                             [&](const QJsonObject &c) {
                                 return qAbs(c.value("x").toInt() - row.value("x").toInt()) <= 2
                                        && qAbs(c.value("y").toInt() - row.value("y").toInt()) <= 2;
                             }),
                 qPrintable(QStringLiteral("the unread conversation at %1,%2 was not opened: %3")
                                .arg(row.value("x").toInt())
                                .arg(row.value("y").toInt())
                                .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(
                                                                         QVariantList(clicks.cbegin(), clicks.cend())))
                                                           .toJson(QJsonDocument::Compact)))));
        QVERIFY2(tivra::test::renderMessage(message).contains(script.plainContent),
                 qPrintable(tivra::test::renderMessage(message)));
        // The reply went out with Enter in WeChat's input (the probe sends its draft on Return).
        const QList<QJsonObject> keys = weChat.events(QStringLiteral("key"));
        QVERIFY(std::any_of(keys.cbegin(), keys.cend(), [](const QJsonObject &k) {
            return k.value(QStringLiteral("keysym")).toInteger() == 0xff0d && k.value(QStringLiteral("press")).toBool();
        }));
        QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, 10000);
        QCOMPARE(replied.first().at(0).toString(), key);
        QCOMPARE(replied.first().at(1).toBool(), true);
        for (const QString &event : {QStringLiteral("click"), QStringLiteral("key"), QStringLiteral("message"),
                                     QStringLiteral("paste")})
            QVERIFY2(notepad.events(event).isEmpty(), qPrintable(event));

        // The status line names WeChat and the reply; its picture is kept.
        const QString shown = QStringLiteral("[%1]").arg(AutoReplyManager::platformDisplayName(key));
        const QString done = QCoreApplication::translate("VisionReplyChain", "回复成功");
        const auto lineShown = [&] {
            const QList<QLabel *> labels = m_window->findChildren<QLabel *>(QStringLiteral("autoReplyStatusLabel"));
            return std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel *label) {
                return label->isVisible() && label->text().startsWith(shown) && label->text().contains(done);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(lineShown(), 10000);
        const QString folder = ::tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // The status line's row and the status bar under it.
        const auto *statusRow = m_window->findChild<QWidget *>(QStringLiteral("autoReplyStatusRow"));
        QVERIFY(statusRow);
        const int top = statusRow->mapTo(m_window, QPoint(0, 0)).y();
        QVERIFY(m_window->grab(QRect(0, top, m_window->width(), m_window->height() - top))
                    .save(folder + QStringLiteral("/e2e_wechat_auto_reply_status.png")));

        // The next message; its reading is held up, and auto-reply is
        // switched off while it is under way.
        const QString path = QStringLiteral("/api/v1/ai/vision/extract-messages");
        const int readsBefore = int(aitest::requestsTo(m_server, path).size());
        QVERIFY(m_server.injectFault(path, QStringLiteral("delay"), QJsonObject{{"delay_ms", 6000}}));
        const QString again = QStringLiteral("发票怎么开呀");
        drawn = weChat.showIncoming(2, again);
        QVERIFY(loadReadings(drawn, again));
        QVERIFY(weChat.setUrgent(false));
        QVERIFY(weChat.setUrgent(true));
        QTRY_VERIFY_WITH_TIMEOUT(aitest::requestsTo(m_server, path).size() > readsBefore, 30000);
        QVERIFY(autoReply->hasPendingReplyTask());
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        weChat.clearEvents();
        notepad.clearEvents();
        QVERIFY(!autoReply->isEnabled());
        QVERIFY(!autoReply->isMonitoring());
        // The held reading comes back to a stopped run and is let go.
        QTRY_VERIFY_WITH_TIMEOUT(!autoReply->hasPendingReplyTask(), 30000);
        QVERIFY(!autoReply->isSending());
        QVERIFY(autoReply->sessionLockPlatform().isEmpty());
        QVERIFY(weChat.focus());
        QVERIFY(notepad.focus());
        for (const QString &event : {QStringLiteral("click"), QStringLiteral("key"), QStringLiteral("message"),
                                     QStringLiteral("paste")}) {
            QVERIFY2(weChat.events(event).isEmpty(), qPrintable(event));
            QVERIFY2(notepad.events(event).isEmpty(), qPrintable(event));
        }
        QCOMPARE(replied.count(), 1);
        m_server.clearFaults();
        autoReply->setPlatformEnabled(key, false);
    }

    // The agent looks into another chat for a moment (a click there, a
    // fraction of a second) and turns to the program's window, where they
    // double-click a script: the script goes into the chat they looked at,
    // never into the one they were in before it.
    void quickLookSendsIntoTheChatLookedAt_data()
    {
        QTest::addColumn<int>("stayMs");
        for (int round = 1; round <= 2; ++round) {
            for (int ms : {100, 200, 300, 400, 500, 600})
                QTest::addRow("%d ms, round %d", ms, round) << ms;
        }
    }
    void quickLookSendsIntoTheChatLookedAt()
    {
        QFETCH(int, stayMs);
        QVERIFY(libraryShown());
        auto &desk = tivra::platform::current();
        const auto inFront = [&desk](quint32 w) { return desk.windows().foregroundWindow() == tivra::platform::WindowId(w); };
        // Two chats below the editor, the program's window beside them.
        if (!m_chatA) {
            m_window->setGeometry(1250, 80, 640, 900);
            for (auto [chat, title, geometry] :
                 {std::tuple{&m_chatA, QStringLiteral("客服对话 - 张三"), QRect(40, 560, 520, 380)},
                  std::tuple{&m_chatB, QStringLiteral("客服对话 - 李四"), QRect(620, 560, 520, 380)}}) {
                DeskProbe::Options o;
                o.processName = QStringLiteral("shopchat.exe");
                o.resClass = QStringLiteral("ShopChatFrame");
                o.title = title;
                o.geometry = geometry;
                *chat = std::make_unique<DeskProbe>();
                QVERIFY2((*chat)->start(o), qPrintable((*chat)->errorString()));
                // A manager just framing a new window may not take its first click.
                UserHands hands;
                for (int click = 0; click < 10 && !inFront((*chat)->windowId()); ++click) {
                    hands.clickInto((*chat)->windowId(), (*chat)->geometry().center());
                    if (QTest::qWaitFor([&] { return inFront((*chat)->windowId()); }, 1000))
                        break;
                }
                QVERIFY(inFront((*chat)->windowId()));
            }
        }
        DeskProbe &chatA = *m_chatA;
        DeskProbe &chatB = *m_chatB;
        // Another script each time: the same one again within moments is
        // taken for a repeat.
        QList<ScriptListItem *> rows;
        for (ScriptListItem *item : m_window->scriptManager()->scriptItems()) {
            if (item->script().itemType == 0 && !item->script().plainContent.trimmed().isEmpty() && item->isVisible())
                rows << item;
        }
        QVERIFY(rows.size() >= 2);
        ScriptListItem *row = rows.at(m_quickLooks++ % rows.size());
        const Script script = row->script();
        const QString firstSegment = script.plainContent.split(QStringLiteral("#分段#")).first().trimmed();

        UserHands hands;
        QVERIFY(hands.ok());
        hands.clickInto(chatA.windowId(), chatA.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(inFront(chatA.windowId()), 10000);
        WindowManager *windows = m_window->scriptController()->windowManager();
        QTRY_COMPARE_WITH_TIMEOUT(windows->recentWindows().value(0), tivra::platform::WindowId(chatA.windowId()), 10000);
        QVERIFY(pointerFree(10000));
        chatA.clearEvents();
        chatB.clearEvents();
        QSignalSpy done(m_window->scriptController(), &ScriptController::sendCompleted);

        // Into B, a moment there, then the program's window (its status bar),
        // a look at the list, and a double-click on the script's row.
        std::atomic<bool> wasInB{false};
        std::atomic<bool> handsDone{false};
        const QPoint inB = chatB.geometry().center();
        QStatusBar *status = m_window->statusBar();
        const QPoint ownPlace = status->mapToGlobal(QPoint(status->width() / 2, status->height() / 2));
        const QPoint onRow = row->mapToGlobal(row->rect().center());
        const quint32 own = quint32(m_window->winId());
        const quint32 b = chatB.windowId();
        std::thread user([&] {
            hands.clickInto(b, inB);
            wasInB = untilInFront(std::function<bool()>([&] { return inFront(b); }), 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
            hands.click(ownPlace);
            untilInFront(std::function<bool()>([&] { return inFront(own); }), 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            hands.click(onRow);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            hands.click(onRow);
            handsDone = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return handsDone.load(); }, 20000));
        user.join();
        QVERIFY(wasInB);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QCOMPARE(done.first().first().toBool(), true);
        const QJsonObject paste = chatB.waitFor(QStringLiteral("paste"));
        QVERIFY2(paste.value(QStringLiteral("text")).toString().contains(firstSegment.left(8)),
                 qPrintable(paste.value(QStringLiteral("text")).toString() + QStringLiteral(" / ") + firstSegment));
        QVERIFY(chatA.events(QStringLiteral("paste")).isEmpty());
        QVERIFY(chatA.events(QStringLiteral("key")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->scriptController()->isSending(), 10000);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    tivra::test::X11TestServer server;
    server.start();
    qputenv("QT_QPA_PLATFORM", "xcb");
    tivra::test::prepareIsolatedEnvironment("TestEndToEndSend");
    QApplication app(argc, argv);
    prepareApplicationObject(app);
    TestEndToEndSend tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_e2e_send_xvfb.moc"

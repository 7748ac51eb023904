// Sending from the script list on the fake desktop: a row's script reaches
// the send engine and is typed into the window the agent used last, a
// bookmark row is never sent, the direct send submits it with Enter whatever
// the auto-send setting says, and a repeat while the first send runs is
// refused by the engine.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"
#include "storage/CategoryFixtures.h"
#include "storage/ScriptFixtures.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

constexpr int kUserId = 5124;

// An editor the agent typed into last, the program's own window in front,
// and the list with the send engine behind it.
struct SendDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
    std::unique_ptr<ScriptController> controller;
    std::unique_ptr<QSignalSpy> done;
    QMainWindow window;
    ScriptManager *manager = nullptr;

    SendDesk()
    {
        fake.setForeground(editor.window);
        controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        fake.advance(600);
        fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
        fake.advance(600);
        done = std::make_unique<QSignalSpy>(controller.get(), &ScriptController::sendCompleted);
        auto *area = new QScrollArea(&window);
        auto *container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        area->setWidget(container);
        manager = new ScriptManager(controller.get(), nullptr, &window, &window);
        manager->setScriptWidgets(area, container, layout);
    }
    // The list's query runs on a zero-delay timer of the virtual clock.
    bool load(int categoryId, int rows)
    {
        manager->loadScripts(categoryId);
        return fake.runUntil([&] { return manager->scriptItems().size() == rows; }, 1000);
    }
    bool waitFor(int completions)
    {
        return fake.runUntil([&] { return done->size() >= completions; }, 20000);
    }
};

int addScript(int categoryId, const QString &text, int sortOrder, int itemType = 0)
{
    scripttest::Row row;
    row.categoryId = categoryId;
    row.title = text;
    row.plain = text;
    row.sortOrder = sortOrder;
    row.itemType = itemType;
    return scripttest::addRow(row);
}

} // namespace

class ScriptManagerSendTest : public QObject
{
    Q_OBJECT

    int m_category = 0;
    int m_hello = 0;
    int m_bookmark = 0;

private slots:
    void initTestCase()
    {
        scripttest::openFreshAccount(kUserId);
    }

    void init()
    {
        QVERIFY(categorytest::resetLibrary());
        const int group = categorytest::insertGroup(QStringLiteral("组"), 1);
        m_category = categorytest::insertCategory(QStringLiteral("问候"), group, 1);
        m_hello = addScript(m_category, QStringLiteral("欢迎光临"), 1);
        m_bookmark = addScript(m_category, QStringLiteral("书签"), 2, 1);
        AppSettings::instance().autoSendOverrideActive = false;
        AppSettings::instance().setDoubleClickAutoSend(false);
    }

    void doubleClickedRowIsTypedIntoTheLastWindow()
    {
        SendDesk d;
        QVERIFY(d.load(m_category, 2));
        emit d.manager->scriptItems().first()->doubleClicked(m_hello);
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.done->first().first().toBool(), true);
        // Auto-send off: the text waits in the chat input.
        QVERIFY(d.editor.chat->messages().isEmpty());
        QVERIFY(!d.editor.chat->draft().isEmpty());
    }

    void directSendSubmitsWithEnter()
    {
        SendDesk d;
        QVERIFY(d.load(m_category, 2));
        d.manager->sendScriptContentDirect(m_hello);
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:欢迎光临")});
    }

    void bookmarksAndUnknownIdsAreNeverSent()
    {
        SendDesk d;
        QVERIFY(d.load(m_category, 2));
        const qint64 before = d.fake.now();
        d.manager->onScriptDoubleClicked(m_bookmark);
        d.manager->onScriptDoubleClicked(0);
        d.manager->onScriptDoubleClicked(987654);
        d.fake.advance(2000);
        QCOMPARE(d.done->size(), 0);
        QVERIFY(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, before).isEmpty());
    }

    void scriptNotShownIsReadFromTheStore()
    {
        SendDesk d;
        d.manager->sendScriptContentDirect(m_hello);   // nothing loaded yet
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:欢迎光临")});
    }

    void repeatWhileSendingIsRefusedByTheEngine()
    {
        SendDesk d;
        QVERIFY(d.load(m_category, 2));
        QTest::ignoreMessage(QtWarningMsg, "ScriptManager::sendScriptById - 发送话术失败或被防重拦截");
        d.manager->sendScriptContentDirect(m_hello);
        d.manager->sendScriptContentDirect(m_hello);
        QVERIFY(d.waitFor(1));
        d.fake.advance(1000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.editor.chat->messages().size(), 1);
    }

    void hotkeyHeldByAnotherProgramIsRefusedBeforeSaving()
    {
        SendDesk d;
        auto *hotkeys = new GlobalHotkeyManager(GlobalHotkeyManager::Host(), &d.window);
        hotkeys->setGlobalHotkeysEnabled(true);
        uint modifiers = 0;
        uint key = 0;
        QVERIFY(GlobalHotkeyManager::parseHotkey(QStringLiteral("Ctrl+Alt+7"), &modifiers, &key));
        d.fake.holdHotkeyElsewhere(modifiers, key);
        QList<ScriptListPrompts::Request> seen;
        ScriptListPrompts::setHook([&seen](const ScriptListPrompts::Request &r) {
            seen << r;
            ScriptListPrompts::Answer a;
            a.accepted = true;
            a.text = QStringLiteral("Ctrl+Alt+7");
            a.button = QMessageBox::Yes;
            return a;
        });
        QSignalSpy changed(d.manager, &ScriptManager::hotkeyChanged);
        d.manager->setScriptHotkey(m_hello, QStringLiteral("ignored"));
        ScriptListPrompts::setHook({});
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first().kind, ScriptListPrompts::Kind::HotkeyInput);
        QCOMPARE(seen.last().kind, ScriptListPrompts::Kind::Warning);
        QCOMPARE(seen.last().title, QStringLiteral("快捷键未生效"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(scripttest::value(QStringLiteral("SELECT hotkey FROM scripts WHERE id = %1").arg(m_hello))
                    .toString()
                    .isEmpty());
        // The hook thread goes before the fake desktop it hooks into.
        delete hotkeys;
        InputHookThread::destroyInstance();
    }

    void hotkeyRemovalAskedNoChangesNothing()
    {
        SendDesk d;
        scripttest::exec(QStringLiteral("UPDATE scripts SET hotkey = 'Ctrl+Alt+8' WHERE id = %1").arg(m_hello));
        QList<ScriptListPrompts::Request> seen;
        ScriptListPrompts::setHook([&seen](const ScriptListPrompts::Request &r) {
            seen << r;
            ScriptListPrompts::Answer a;
            a.button = QMessageBox::No;
            return a;
        });
        QSignalSpy changed(d.manager, &ScriptManager::hotkeyChanged);
        d.manager->removeScriptHotkey(m_hello);
        ScriptListPrompts::setHook({});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, QStringLiteral("确定要删除快捷键「Ctrl+Alt+8」吗？"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(scripttest::value(QStringLiteral("SELECT hotkey FROM scripts WHERE id = %1").arg(m_hello)).toString(),
                 QStringLiteral("Ctrl+Alt+8"));
    }
};

TIVRA_TEST_MAIN(ScriptManagerSendTest)
#include "tst_scriptmanager_send.moc"

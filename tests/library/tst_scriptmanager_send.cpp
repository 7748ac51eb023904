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

#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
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

    int m_group = 0;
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
        m_group = categorytest::insertGroup(QStringLiteral("组"), 1);
        m_category = categorytest::insertCategory(QStringLiteral("问候"), m_group, 1);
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

    // A category longer than the view: a row built after the first page,
    // deep in the list, sends its own script.
    void rowBuiltAfterTheFirstPageSendsItsScript()
    {
        scripttest::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                        "INSERT INTO scripts (category_id, title, plain_content, sort_order) "
                                        "SELECT %1, '第' || i || '条', '回复第' || i || '条', 10 + i FROM n")
                             .arg(m_category));
        SendDesk d;
        d.manager->loadScripts(m_category);
        // The rows beyond the first page come while the event loop idles.
        QTRY_VERIFY_WITH_TIMEOUT(d.manager->scriptItems().size() == 302 && d.manager->pendingRowCount() == 0, 60000);
        ScriptListItem *deep = d.manager->scriptItems().at(291);
        QCOMPARE(deep->script().title, QStringLiteral("第290条"));
        emit deep->hoverSendRequested(deep->scriptId());
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:回复第290条")});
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

    // The store changed under a shown row (no word to the list): the row
    // sends what the store holds, and nothing once the store lost it.
    void shownRowSendsWhatTheStoreHolds()
    {
        SendDesk d;
        QVERIFY(d.load(m_category, 2));
        scripttest::exec(QStringLiteral("UPDATE scripts SET plain_content = '已改' WHERE id = %1").arg(m_hello));
        emit d.manager->scriptItems().first()->doubleClicked(m_hello);
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->draft().value(0).describe(), QStringLiteral("text:已改"));
        scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(m_hello));
        const qint64 before = d.fake.now();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ScriptManager::sendScriptById - ")));
        d.manager->sendScriptContentDirect(m_hello);
        d.fake.advance(2000);
        QCOMPARE(d.done->size(), 1);
        QVERIFY(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, before).isEmpty());
        // The list drops the row the store no longer holds.
        QVERIFY(d.fake.runUntil([&] { return d.manager->scriptItems().size() == 1; }, 1000));
    }

    // A script of the shown category changed or deleted from the search
    // view: back in the category (at once, or by way of another one), the
    // list shows and sends what the store holds.
    void changeFromTheSearchViewReachesListAndSend_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("viaOtherCategory");
        for (const char *change : {"title", "content", "colour", "delete"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, search cleared").arg(QLatin1String(change))))
                << QString::fromLatin1(change) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, another category and back").arg(QLatin1String(change))))
                << QString::fromLatin1(change) << true;
        }
    }

    void changeFromTheSearchViewReachesListAndSend()
    {
        QFETCH(QString, change);
        QFETCH(bool, viaOtherCategory);
        SendDesk d;
        const int other = categorytest::insertCategory(QStringLiteral("其他"), m_group, 2);
        addScript(other, QStringLiteral("别处"), 1);
        QVERIFY(d.load(m_category, 2));
        QLineEdit box;
        d.manager->setSearchBox(&box);
        d.manager->searchScripts(QStringLiteral("欢迎"));
        QVERIFY(d.manager->isShowingSearchResults());

        // What the editor and the row menu do: write the store, then tell the list.
        const bool deleted = change == QLatin1String("delete");
        if (deleted) {
            scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(m_hello));
            d.manager->onScriptDeleted(m_hello, m_category);
        } else {
            Script script = d.controller->getScriptById(m_hello);
            if (change == QLatin1String("title"))
                script.title = QStringLiteral("新标题");
            else if (change == QLatin1String("content"))
                script.plainContent = QStringLiteral("新内容");
            else
                script.color = QStringLiteral("#ff0000");
            QVERIFY(d.controller->updateScriptLocalOnly(script));
            d.manager->updateScriptInUI(m_hello);
        }
        d.manager->clearSearch();
        if (viaOtherCategory) {
            QVERIFY(d.load(other, 1));
            d.manager->loadScripts(m_category);
        }
        const int rows = deleted ? 1 : 2;
        QVERIFY(d.fake.runUntil([&] {
            return d.manager->currentCategoryId() == m_category && d.manager->scriptItems().size() == rows;
        }, 1000));
        ScriptListItem *first = d.manager->scriptItems().first();
        if (deleted) {
            QCOMPARE(first->scriptId(), m_bookmark);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ScriptManager::sendScriptById - ")));
        } else {
            const Script stored = d.controller->getScriptById(m_hello);
            QCOMPARE(first->scriptId(), m_hello);
            QCOMPARE(first->script().title, stored.title);
            QCOMPARE(first->script().plainContent, stored.plainContent);
            QCOMPARE(first->script().color, stored.color);
        }
        const qint64 before = d.fake.now();
        d.manager->sendScriptContentDirect(m_hello);
        if (deleted) {
            d.fake.advance(2000);
            QCOMPARE(d.done->size(), 0);
            QVERIFY(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, before).isEmpty());
        } else {
            QVERIFY(d.waitFor(1));
            QCOMPARE(d.editor.chat->messageTexts(),
                     QStringList{QStringLiteral("text:") + d.controller->getScriptById(m_hello).plainContent});
        }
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

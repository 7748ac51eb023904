// Moving rows of the script list against the devserver: one place up or down
// (cloud first; a refusal or a time-out changes nothing here), a script and a
// bookmark section to another category (a failure of another operation does
// not end the move), a bookmark inserted before the first row, the batch
// reorder dialog opened from the list, and every command refused for a
// team-only member.

#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "core/AppSettings.h"
#include "core/Global.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"
#include "library/categories/widgets/MoveToCategoryDialog.h"
#include "library/categories/widgets/ScriptDragMoveDialog.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "support/TestEnvironment.h"
#include "sync/SyncTestSupport.h"
#include "ui/editor/BookmarkDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

const QString kSortPath = QStringLiteral("/api/v1/syncs/scripts/batch-sort");
const QString kMovePath = QStringLiteral("/api/v1/scripts/move");
const QString kSectionPath = QStringLiteral("/api/v1/scripts/move-bookmark-section");

QList<QJsonObject> sentBodies(const QJsonArray &log, const QString &path)
{
    QList<QJsonObject> bodies;
    for (const QJsonValue &entry : log) {
        const QJsonObject o = entry.toObject();
        if (o.value("path").toString() == path)
            bodies << QJsonDocument::fromJson(o.value("body").toString().toUtf8()).object();
    }
    return bodies;
}

QList<int> storedOrder(int categoryId)
{
    QList<int> ids;
    for (const QString &id : column(QStringLiteral("SELECT id FROM scripts WHERE category_id = ? ORDER BY sort_order, id"),
                                    {categoryId}))
        ids << id.toInt();
    return ids;
}

// Acts on the next modal dialog of type D once it is up.
template <typename D>
void whenModal(const std::function<void(D *)> &act)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

bool selectData(QComboBox *box, const std::function<bool(const QVariant &)> &match)
{
    for (int i = 0; i < box->count(); ++i) {
        if (match(box->itemData(i))) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Picks the target category and landing point in the move dialog.
void answerMoveDialog(int groupId, int categoryId, int kind, int bookmarkId = 0)
{
    whenModal<MoveToCategoryDialog>([=](MoveToCategoryDialog *dialog) {
        selectData(dialog->groupBox(), [groupId](const QVariant &v) { return v.toInt() == groupId; });
        selectData(dialog->categoryBox(), [categoryId](const QVariant &v) { return v.toInt() == categoryId; });
        const bool found = selectData(dialog->positionBox(), [kind, bookmarkId](const QVariant &v) {
            const QVariantMap m = v.toMap();
            return m.value("kind").toInt() == kind && m.value("bookmarkId").toInt() == bookmarkId;
        });
        if (!found)
            qWarning() << "answerMoveDialog: no landing point" << kind << bookmarkId;
        dialog->onOkClicked();
    });
}

void setAccount(const QString &type, const QString &policy, int teamId)
{
    CloudService::instance()->parseAccountContext(
        QJsonObject{{QStringLiteral("account_type"), type},
                    {QStringLiteral("team_id"), teamId},
                    {QStringLiteral("team_subscription"), QJsonObject{{QStringLiteral("content_policy"), policy}}}});
}

} // namespace

class ScriptMovesTest : public QObject
{
    Q_OBJECT

    CloudAccount m_cloud;
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<ScopedPlatform> m_use;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<QMainWindow> m_window;
    ScriptManager *m_manager = nullptr;
    QList<ScriptListPrompts::Request> m_prompts;

    qint64 m_cloudGroup = 0;
    int m_group = 0;

    struct Cat
    {
        int id = 0;
        qint64 cloudId = 0;
        QList<int> scripts;
        QList<qint64> cloudScripts;
    };

    // A synced category whose rows are given as titles; a title starting
    // with "#" is a bookmark row.
    Cat syncedCategory(const QString &name, const QStringList &titles)
    {
        Cat c;
        c.cloudId = m_cloud.change({op("create", "category", 0, {{"group_id", m_cloudGroup}, {"name", name}})}).value(0);
        c.id = insertCategory(name, m_group, c.cloudId);
        int order = 0;
        for (const QString &title : titles) {
            ++order;
            const int itemType = title.startsWith('#') ? 1 : 0;
            const qint64 cloudId = m_cloud
                                       .change({op("create", "script", 0,
                                                   {{"category_id", c.cloudId}, {"title", title},
                                                    {"sort_order", order}, {"item_type", itemType}})})
                                       .value(0);
            const int id = insertScript(c.id, title, cloudId);
            exec(QStringLiteral("UPDATE scripts SET sort_order = ?, item_type = ?, cloud_category_id = ? WHERE id = ?"),
                 {order, itemType, c.cloudId, id});
            c.scripts << id;
            c.cloudScripts << cloudId;
        }
        return c;
    }

    QList<int> shownIds() const
    {
        QList<int> ids;
        for (ScriptListItem *row : m_manager->scriptItems())
            ids << (row ? row->scriptId() : 0);
        return ids;
    }

    bool show(const Cat &c)
    {
        m_manager->loadScripts(c.id);
        return m_fake->runUntil([&] { return m_manager->scriptItems().size() == c.scripts.size(); }, 2000);
    }

    QStringList tips() const
    {
        QStringList texts;
        for (const auto &r : m_prompts) {
            if (r.kind == ScriptListPrompts::Kind::FloatingTip)
                texts << r.text;
        }
        return texts;
    }

    QMap<qint64, QJsonObject> cloudScripts()
    {
        QMap<qint64, QJsonObject> rows;
        for (const QJsonValue &v : m_cloud.library().value("scripts").toArray())
            rows.insert(v.toObject().value("id").toVariant().toLongLong(), v.toObject());
        return rows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        ApiManager *api = ApiManager::instance();
        api->setApiBaseUrl(m_cloud.server.baseUrl());
        api->setRetryEnabled(false);
    }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
        ApiManager::instance()->setAuthToken(m_cloud.token);
        setAccount(QStringLiteral("personal"), QString(), 0);
        m_cloudGroup = m_cloud.change({op("create", "category_group", 0, {{"name", "组"}})}).value(0);
        m_group = insertGroup(QStringLiteral("组"), m_cloudGroup);

        m_fake = std::make_unique<FakePlatform>();
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        m_sync = std::make_unique<SyncService>();
        m_sync->setDatabaseManager(DatabaseManager::instance());
        m_sync->setCloudService(CloudService::instance());
        m_controller->setSyncService(m_sync.get());
        m_window = std::make_unique<QMainWindow>();
        auto *area = new QScrollArea(m_window.get());
        auto *container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        area->setWidget(container);
        m_window->setCentralWidget(area);
        m_manager = new ScriptManager(m_controller.get(), nullptr, m_window.get(), m_window.get());
        m_manager->setScriptWidgets(area, container, layout);

        m_prompts.clear();
        ScriptListPrompts::setHook([this](const ScriptListPrompts::Request &r) {
            m_prompts << r;
            ScriptListPrompts::Answer a;
            a.button = QMessageBox::Yes;
            return a;
        });
    }

    void cleanup()
    {
        ScriptListPrompts::setHook({});
        m_cloud.server.clearFaults();
        ApiManager::instance()->setTimeScale(1.0);
        setAccount(QStringLiteral("personal"), QString(), 0);
        m_manager = nullptr;
        m_window.reset();
        m_sync.reset();
        m_controller.reset();
        m_use.reset();
        m_fake.reset();
    }

    // ------------------------------------------------------------ up and down

    void moveOnePlace_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("code");   // 0: the devserver's own answer
        QTest::newRow("up") << true << 2 << 0;
        QTest::newRow("down past the bookmark") << false << 0 << 0;
        QTest::newRow("answer with code 1") << true << 1 << 1;
        QTest::newRow("answer with code 200") << false << 1 << 200;
    }

    void moveOnePlace()
    {
        QFETCH(bool, up);
        QFETCH(int, row);
        QFETCH(int, code);
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("#段"), QStringLiteral("乙")});
        QVERIFY(show(c));
        if (code != 0)
            QVERIFY(m_cloud.server.injectFault(kSortPath, "status",
                                               {{"status", 200}, {"body", QJsonObject{{"code", code}, {"msg", "ok"}}}}));
        m_cloud.server.clearRequestLog();
        QSignalSpy modified(m_manager, &ScriptManager::scriptDataModified);
        QList<int> expected = c.scripts;
        const int other = up ? row - 1 : row + 1;
        expected.swapItemsAt(row, other);

        const int moved = c.scripts.at(row);
        if (up)
            m_manager->moveScriptUp(moved, 0);
        else
            m_manager->moveScriptDown(moved, 0);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(storedOrder(c.id), expected);
        QTRY_COMPARE(shownIds(), expected);
        QVERIFY(tips().isEmpty());
        // The cloud was asked first, with the whole new order.
        const QList<QJsonObject> sent = sentBodies(m_cloud.server.requestLog(), kSortPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("scripts").toArray().size(), 3);
        if (code == 0) {
            const auto cloud = cloudScripts();
            for (int i = 0; i < expected.size(); ++i)
                QCOMPARE(cloud.value(c.cloudScripts.at(c.scripts.indexOf(expected.at(i)))).value("sort_order").toInt(), i + 1);
        }
        // The two rows exchanged their shown numbers; the section follows.
        ScriptListItem *first = m_manager->scriptItems().at(qMin(row, other));
        ScriptListItem *second = m_manager->scriptItems().at(qMax(row, other));
        QVERIFY(first->sortOrder() < second->sortOrder());
    }

    // Up and down from a search result's menu move the script within its
    // category's stored order (the list then shows results, not rows).
    void moveFromASearchResult()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        QVERIFY(show(c));
        QLineEdit box;
        m_manager->setSearchBox(&box);
        m_manager->searchScripts(QStringLiteral("乙"));
        QVERIFY(m_manager->isShowingSearchResults());
        m_cloud.server.clearRequestLog();
        m_manager->moveScriptUp(c.scripts.at(1), 0);
        const QList<int> expected{c.scripts.at(1), c.scripts.at(0), c.scripts.at(2)};
        QCOMPARE(storedOrder(c.id), expected);
        QCOMPARE(m_cloud.requests(kSortPath), 1);
        QVERIFY(tips().isEmpty());
        QVERIFY(m_manager->isShowingSearchResults());
        m_manager->clearSearch();
        QTRY_COMPARE(shownIds(), expected);
    }

    void endsOfTheListDoNothing()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(show(c));
        m_cloud.server.clearRequestLog();
        m_manager->moveScriptUp(c.scripts.first(), 1);
        m_manager->moveScriptDown(c.scripts.last(), 2);
        m_manager->moveScriptUp(999999, 0);
        QCOMPARE(m_cloud.requests(kSortPath), 0);
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(storedOrder(c.id), c.scripts);
    }

    void cloudFailureChangesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<double>("timeScale");
        QTest::newRow("refusal") << "status"
                                 << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 403}, {"msg", "无权"}}}} << 1.0;
        QTest::newRow("server error") << "status" << QJsonObject{{"status", 500}} << 1.0;
    }

    void cloudFailureChangesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(double, timeScale);
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(show(c));
        ApiManager::instance()->setTimeScale(timeScale);
        QVERIFY(m_cloud.server.injectFault(kSortPath, action, options));
        QSignalSpy modified(m_manager, &ScriptManager::scriptDataModified);
        m_manager->moveScriptDown(c.scripts.first(), 1);
        QCOMPARE(tips(), QStringList{QStringLiteral("云端排序失败，本地未修改。")});
        QCOMPARE(modified.count(), 0);
        QCOMPARE(storedOrder(c.id), c.scripts);
        QCoreApplication::processEvents();
        QCOMPARE(shownIds(), c.scripts);
    }

    // No answer in time (the client gives up long before the late answer):
    // the cloud may or may not have taken the new order, so the store reads
    // it back from the cloud and the list shows what both hold.
    void unansweredMoveTakesTheCloudsOrder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("takenByCloud");
        QTest::newRow("answer too late") << "delay" << true;
        QTest::newRow("no answer") << "drop" << false;
    }

    void unansweredMoveTakesTheCloudsOrder()
    {
        QFETCH(QString, action);
        QFETCH(bool, takenByCloud);
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        QVERIFY(show(c));
        ApiManager::instance()->setTimeScale(0.02);
        QVERIFY(m_cloud.server.injectFault(kSortPath, action, {{"delay_ms", 3000}}));
        m_manager->moveScriptDown(c.scripts.first(), 1);
        QCOMPARE(tips(), QStringList{QStringLiteral("云端排序未答复，正在按云端顺序更新。")});
        QList<int> expected = c.scripts;
        if (takenByCloud)
            expected.swapItemsAt(0, 1);
        QTRY_COMPARE(storedOrder(c.id), expected);
        const auto cloud = cloudScripts();
        for (int i = 1; i < expected.size(); ++i) {
            const qint64 before = c.cloudScripts.at(c.scripts.indexOf(expected.at(i - 1)));
            const qint64 after = c.cloudScripts.at(c.scripts.indexOf(expected.at(i)));
            QVERIFY(cloud.value(before).value("sort_order").toInt() < cloud.value(after).value("sort_order").toInt());
        }
        QTRY_COMPARE(shownIds(), expected);
        QCOMPARE(tips().size(), 1);
    }

    // ------------------------------------------------------------ to another category

    void scriptMovesUnderTheChosenBookmark()
    {
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲"), QStringLiteral("乙")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("丙"), QStringLiteral("#段"), QStringLiteral("丁")});
        QVERIFY(show(source));
        m_cloud.server.clearRequestLog();
        // The move's answer comes late; a failing save of another script is
        // reported by the same handler first.
        QVERIFY(m_cloud.server.injectFault(kMovePath, "delay", {{"delay_ms", 600}}));
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/scripts"), "status", {{"status", 500}}));
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtBookmark, target.scripts.at(1));
        QSignalSpy modified(m_manager, &ScriptManager::scriptDataModified);
        m_manager->moveScriptToCategory(source.scripts.at(0), source.id);
        QTRY_COMPARE(m_cloud.requests(kMovePath), 1);
        const QList<QJsonObject> sent = sentBodies(m_cloud.server.requestLog(), kMovePath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("cloud_id").toVariant().toLongLong(), source.cloudScripts.at(0));
        QCOMPARE(sent.first().value("target_cloud_category_id").toVariant().toLongLong(), target.cloudId);
        QCOMPARE(sent.first().value("target_sort_order").toInt(), 3);   // under the bookmark (2)

        Script other = m_controller->getScriptById(source.scripts.at(1));
        other.title = QStringLiteral("乙改");
        QVERIFY(!m_sync->scriptSyncHandler()->saveScriptToCloud(other, false));

        QTRY_COMPARE(scalar(QStringLiteral("SELECT category_id FROM scripts WHERE id = ?"), {source.scripts.at(0)}).toInt(),
                     target.id);
        QVERIFY(tips().isEmpty());
        QCOMPARE(storedOrder(target.id), (QList<int>{target.scripts.at(0), target.scripts.at(1), source.scripts.at(0),
                                                      target.scripts.at(2)}));
        QTRY_COMPARE(shownIds(), QList<int>{source.scripts.at(1)});
        QVERIFY(modified.count() >= 2);
    }

    // Two moves in flight: the second is refused first, the first succeeds
    // later. Each move takes its own outcome: the refusal is told once, for
    // the refused script, and the other move lands in the store as in the cloud.
    void twoMovesInFlightEachTakeTheirOwnReply()
    {
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲"), QStringLiteral("乙")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("丙")});
        QVERIFY(show(source));
        QVERIFY(m_cloud.server.injectFault(kMovePath, "delay", {{"delay_ms", 600}}));
        QVERIFY(m_cloud.server.injectFault(kMovePath, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 400}, {"msg", "目标分类已锁定"}}}}));
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtEnd);
        m_manager->moveScriptToCategory(source.scripts.at(0), source.id);
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtEnd);
        m_manager->moveScriptToCategory(source.scripts.at(1), source.id);
        QTRY_COMPARE(tips(), QStringList{QStringLiteral("话术移动失败：目标分类已锁定")});
        QTRY_COMPARE(storedOrder(target.id), (QList<int>{target.scripts.at(0), source.scripts.at(0)}));
        QCOMPARE(storedOrder(source.id), QList<int>{source.scripts.at(1)});
        const auto cloud = cloudScripts();
        QCOMPARE(cloud.value(source.cloudScripts.at(0)).value("category_id").toVariant().toLongLong(), target.cloudId);
        QCOMPARE(cloud.value(source.cloudScripts.at(1)).value("category_id").toVariant().toLongLong(), source.cloudId);
        QTRY_COMPARE(shownIds(), QList<int>{source.scripts.at(1)});
        QCOMPARE(tips().size(), 1);
    }

    // A move to another category without an answer in time: the cloud is
    // asked what it holds, and the store follows it (moved or not).
    void unansweredMoveToAnotherCategoryFollowsTheCloud_data()
    {
        QTest::addColumn<bool>("section");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("takenByCloud");
        QTest::newRow("script, answer too late") << false << "delay" << true;
        QTest::newRow("script, no answer") << false << "drop" << false;
        QTest::newRow("section, answer too late") << true << "delay" << true;
    }

    void unansweredMoveToAnotherCategoryFollowsTheCloud()
    {
        QFETCH(bool, section);
        QFETCH(QString, action);
        QFETCH(bool, takenByCloud);
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲"), QStringLiteral("#段"), QStringLiteral("乙")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("丙")});
        QVERIFY(show(source));
        ApiManager::instance()->setTimeScale(0.02);
        QVERIFY(m_cloud.server.injectFault(section ? kSectionPath : kMovePath, action, {{"delay_ms", 3000}}));
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtEnd);
        const QList<int> moving = section ? source.scripts.mid(1) : source.scripts.mid(0, 1);
        if (section)
            m_manager->moveBookmarkSectionToCategory(source.scripts.at(1), source.id);
        else
            m_manager->moveScriptToCategory(source.scripts.at(0), source.id);
        QList<int> expectedSource = source.scripts;
        QList<int> expectedTarget = target.scripts;
        if (takenByCloud) {
            for (int id : moving)
                expectedSource.removeAll(id);
            expectedTarget += moving;
            QTRY_COMPARE(storedOrder(target.id), expectedTarget);
            QVERIFY(tips().isEmpty());
        } else {
            QTRY_COMPARE(tips().size(), 1);
            QVERIFY(tips().first().startsWith(QStringLiteral("话术移动失败")));
        }
        QCOMPARE(storedOrder(source.id), expectedSource);
        QCOMPARE(storedOrder(target.id), expectedTarget);
        const auto cloud = cloudScripts();
        for (int i = 0; i < source.scripts.size(); ++i) {
            const qint64 category = cloud.value(source.cloudScripts.at(i)).value("category_id").toVariant().toLongLong();
            QCOMPARE(category, expectedSource.contains(source.scripts.at(i)) ? source.cloudId : target.cloudId);
        }
        QTRY_COMPARE(shownIds(), expectedSource);
    }

    void ownFailureIsShownAndNothingMoves()
    {
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("乙")});
        QVERIFY(show(source));
        QVERIFY(m_cloud.server.injectFault(kMovePath, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 400}, {"msg", "目标分类已锁定"}}}}));
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtTop);
        m_manager->moveScriptToCategory(source.scripts.at(0), source.id);
        QTRY_COMPARE(m_cloud.requests(kMovePath), 1);
        QCOMPARE(sentBodies(m_cloud.server.requestLog(), kMovePath).value(0).value("target_sort_order").toInt(), 1);
        QTRY_COMPARE(tips(), QStringList{QStringLiteral("话术移动失败：目标分类已锁定")});
        QCOMPARE(storedOrder(source.id), source.scripts);
        QCOMPARE(storedOrder(target.id), target.scripts);
    }

    void bookmarkSectionLandsWhereChosen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("anchor");        // index of the target's bookmark row, -1 none
        QTest::addColumn<int>("sentOrder");     // -1: not sent
        QTest::addColumn<QString>("expected");  // the target's titles afterwards
        QTest::newRow("end") << int(MoveToCategoryDialog::AtEnd) << -1 << -1 << "戊 #一 己 #二 庚 #段 乙 丙";
        QTest::newRow("top") << int(MoveToCategoryDialog::AtTop) << -1 << 1 << "#段 乙 丙 戊 #一 己 #二 庚";
        QTest::newRow("before the next section") << int(MoveToCategoryDialog::AtBookmark) << 1 << 4
                                                 << "戊 #一 己 #段 乙 丙 #二 庚";
        QTest::newRow("after the last row") << int(MoveToCategoryDialog::AtBookmark) << 3 << 6
                                            << "戊 #一 己 #二 庚 #段 乙 丙";
    }

    void bookmarkSectionLandsWhereChosen()
    {
        QFETCH(int, kind);
        QFETCH(int, anchor);
        QFETCH(int, sentOrder);
        QFETCH(QString, expected);
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲"), QStringLiteral("#段"), QStringLiteral("乙"),
                                                                QStringLiteral("丙"), QStringLiteral("#下一段"), QStringLiteral("丁")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("戊"), QStringLiteral("#一"), QStringLiteral("己"),
                                                                  QStringLiteral("#二"), QStringLiteral("庚")});
        QVERIFY(show(source));
        m_cloud.server.clearRequestLog();
        answerMoveDialog(m_group, target.id, kind, anchor >= 0 ? target.scripts.at(anchor) : 0);
        m_manager->moveBookmarkSectionToCategory(source.scripts.at(1), source.id);
        QTRY_COMPARE(m_cloud.requests(kSectionPath), 1);
        const QJsonObject sent = sentBodies(m_cloud.server.requestLog(), kSectionPath).first();
        QCOMPARE(sent.value("bookmark_cloud_id").toVariant().toLongLong(), source.cloudScripts.at(1));
        QCOMPARE(sent.value("target_sort_order").toInt(-1), sentOrder);
        auto titles = [](int categoryId) {
            return column(QStringLiteral("SELECT title FROM scripts WHERE category_id = ? ORDER BY sort_order, id"),
                          {categoryId}).join(QLatin1Char(' '));
        };
        QTRY_COMPARE(titles(target.id), expected);
        QCOMPARE(titles(source.id), QStringLiteral("甲 #下一段 丁"));
        QTRY_COMPARE(shownIds(), storedOrder(source.id));
        QVERIFY(tips().isEmpty());
    }

    void unsyncedScriptIsNotMoved()
    {
        const Cat source = syncedCategory(QStringLiteral("源"), {QStringLiteral("甲")});
        const Cat target = syncedCategory(QStringLiteral("目标"), {QStringLiteral("乙")});
        const int local = insertScript(source.id, QStringLiteral("本地"), 0);
        answerMoveDialog(m_group, target.id, MoveToCategoryDialog::AtEnd);
        m_manager->moveScriptToCategory(local, source.id);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts.first().text, QStringLiteral("该话术尚未同步到云端，无法移动"));
        QCOMPARE(m_cloud.requests(kMovePath), 0);
    }

    // ------------------------------------------------------------ bookmarks and insertion

    void bookmarkInsertedBeforeTheFirstRow()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(show(c));
        whenModal<BookmarkDialog>([](BookmarkDialog *dialog) {
            dialog->setBookmarkName(QStringLiteral("新段"));
            dialog->onAccepted();
        });
        m_manager->insertBookmarkBefore(c.scripts.at(0), c.id);
        QVERIFY(tips().isEmpty());
        const QList<int> order = storedOrder(c.id);
        QCOMPARE(order.size(), 3);
        QCOMPARE(order.mid(1), c.scripts);
        const int bookmark = order.first();
        QCOMPARE(scalar(QStringLiteral("SELECT item_type FROM scripts WHERE id = ?"), {bookmark}).toInt(), 1);
        QVERIFY(scalar(QStringLiteral("SELECT cloud_id FROM scripts WHERE id = ?"), {bookmark}).toInt() > 0);
        QCOMPARE(shownIds(), order);
        // The shifted rows show the cloud's new sort orders.
        for (int i = 1; i < 3; ++i)
            QVERIFY(m_manager->scriptItems().at(i)->sortOrder() > m_manager->scriptItems().at(0)->sortOrder());
    }

    // A script inserted before a collapsed bookmark stands before it, shown,
    // in the order the store holds, also after the category is opened
    // again; a later move uploads that order.
    void scriptInsertedBeforeACollapsedBookmark()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("#段"),
                                                             QStringLiteral("乙"), QStringLiteral("丙")});
        const Cat other = syncedCategory(QStringLiteral("别处"), {QStringLiteral("丁")});
        const int bookmark = c.scripts.at(1);
        AppSettings::instance().setCollapsedBookmarks(c.id, {bookmark});
        QVERIFY(show(c));
        Script script;
        script.categoryId = c.id;
        script.title = QStringLiteral("新");
        script.plainContent = QStringLiteral("新的内容");
        script.jsonData = Global::textToContentJson(script.plainContent);
        script.sortOrder = m_controller->getScriptById(bookmark).sortOrder;
        m_manager->handleScriptSaveWithChangesForInsert(script, c.id);
        QTRY_COMPARE(storedOrder(c.id).size(), 5);
        const QList<int> order = storedOrder(c.id);
        const int added = order.at(1);
        QCOMPARE(order, (QList<int>{c.scripts.at(0), added, bookmark, c.scripts.at(2), c.scripts.at(3)}));
        QTRY_COMPARE(shownIds(), order);
        auto hidden = [this] {
            QList<bool> out;
            for (ScriptListItem *row : m_manager->scriptItems())
                out << row->isHidden();
            return out;
        };
        const QList<bool> collapsed{false, false, false, true, true};
        QCOMPARE(hidden(), collapsed);
        QVERIFY(show(other));
        m_manager->loadScripts(c.id);
        QVERIFY(m_fake->runUntil([&] { return m_manager->currentCategoryId() == c.id && shownIds().size() == 5; }, 2000));
        QCOMPARE(shownIds(), order);
        QCOMPARE(hidden(), collapsed);
        // Moving the new row down uploads the stored order with the two swapped.
        m_cloud.server.clearRequestLog();
        m_manager->moveScriptDown(added, 0);
        const QList<QJsonObject> sent = sentBodies(m_cloud.server.requestLog(), kSortPath);
        QCOMPARE(sent.size(), 1);
        QList<qint64> sentIds;
        for (const QJsonValue &v : sent.first().value("scripts").toArray())
            sentIds << v.toObject().value("cloud_id").toVariant().toLongLong();
        auto cloudIdOf = [](int id) {
            return scalar(QStringLiteral("SELECT cloud_id FROM scripts WHERE id = ?"), {id}).toLongLong();
        };
        QCOMPARE(sentIds, (QList<qint64>{cloudIdOf(c.scripts.at(0)), cloudIdOf(bookmark), cloudIdOf(added),
                                          cloudIdOf(c.scripts.at(2)), cloudIdOf(c.scripts.at(3))}));
        QCOMPARE(storedOrder(c.id), (QList<int>{c.scripts.at(0), bookmark, added, c.scripts.at(2), c.scripts.at(3)}));
        AppSettings::instance().setCollapsedBookmarks(c.id, {});
    }

    void rowInsertedIncrementally()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(show(c));
        // A row stored at sort order 2 by another path; the row after it moved down.
        const int added = insertScript(c.id, QStringLiteral("新"), 0);
        exec(QStringLiteral("UPDATE scripts SET sort_order = 2 WHERE id = ?"), {added});
        exec(QStringLiteral("UPDATE scripts SET sort_order = 3 WHERE id = ?"), {c.scripts.at(1)});
        m_controller->clearScriptCache();
        m_manager->insertScriptItemIncrementally(c.id, 2);
        QCOMPARE(shownIds(), (QList<int>{c.scripts.at(0), added, c.scripts.at(1)}));
        QCOMPARE(m_manager->scriptItems().at(2)->sortOrder(), 3);
        // Nothing stored at that sort order: the category is loaded afresh.
        m_manager->insertScriptItemIncrementally(c.id, 42);
        QVERIFY(m_fake->runUntil([&] { return shownIds() == storedOrder(c.id); }, 2000));
    }

    void insertBeforeAVanishedRowDoesNothing()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲")});
        QVERIFY(show(c));
        m_cloud.server.clearRequestLog();
        m_manager->insertBookmarkBefore(999999, c.id);
        m_manager->insertBeforeScript(999999, c.id);
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(!m_window->findChild<QDialog *>());
        QCOMPARE(m_cloud.server.requestLog().size(), 0);
    }

    void batchReorderFromTheList()
    {
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(show(c));
        QSignalSpy modified(m_manager, &ScriptManager::scriptDataModified);
        m_manager->openDragMoveDialog(c.id);
        auto *dialog = m_window->findChild<ScriptDragMoveDialog *>();
        QVERIFY(dialog);
        // The rows as the agent arranged them: the last one first.
        ScriptController *controller = m_controller.get();
        dialog->setScriptsProvider([controller](int categoryId) {
            QList<Script> rows = controller->getScriptsByCategory(categoryId);
            std::reverse(rows.begin(), rows.end());
            return rows;
        });
        QSignalSpy accepted(dialog, &QDialog::accepted);
        dialog->onConfirmReorder();
        QTRY_COMPARE(storedOrder(c.id), (QList<int>{c.scripts.at(1), c.scripts.at(0)}));
        QCOMPARE(m_cloud.requests(kSortPath), 1);
        QCOMPARE(modified.count(), 0);
        m_fake->advance(1500);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(modified.first().at(0).toInt(), c.id);
        // The shown category is loaded again in its new order.
        QVERIFY(m_fake->runUntil([&] { return shownIds() == storedOrder(c.id); }, 2000));
    }

    // ------------------------------------------------------------ random sequences

    // Random sequences of list commands over one store and the devserver,
    // with refusals and late answers injected: after every step the list
    // shows the store's rows as the store holds them, and at the end (after
    // a sync) list, store and cloud hold the same scripts in the same order.
    void randomSequencesEndInAgreement_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 8; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomSequencesEndInAgreement()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        m_manager->setScriptModel(m_controller->scriptModel());
        const Cat a = syncedCategory(QStringLiteral("甲类"), {QStringLiteral("一"), QStringLiteral("#段"),
                                                             QStringLiteral("二"), QStringLiteral("三")});
        const Cat b = syncedCategory(QStringLiteral("乙类"), {QStringLiteral("四"), QStringLiteral("五")});
        QVERIFY(show(a));
        QLineEdit box;
        m_manager->setSearchBox(&box);
        ApiManager::instance()->setTimeScale(0.01);   // a late answer is given up on soon
        DownloadRig rig(m_cloud, false);
        ApiManager *api = ApiManager::instance();
        auto idle = [api] {
            for (ApiManager::ApiEndpoint e : {ApiManager::SaveScripts, ApiManager::DeleteScripts, ApiManager::SortScripts,
                                              ApiManager::MoveScript, ApiManager::MoveBookmarkSection, ApiManager::Scripts})
                if (api->requestsInFlight(e) > 0)
                    return false;
            return true;
        };
        auto ordinary = [](int categoryId) {
            return column(QStringLiteral("SELECT id FROM scripts WHERE category_id = ? AND item_type = 0 "
                                         "ORDER BY sort_order, id"),
                          {categoryId});
        };
        auto listAgrees = [this] {
            const int current = m_manager->currentCategoryId();
            if (m_manager->isShowingSearchResults() || shownIds() != storedOrder(current))
                return false;
            for (ScriptListItem *row : m_manager->scriptItems()) {
                const Script stored = m_controller->getScriptById(row->scriptId());
                if (row->script().title != stored.title || row->script().plainContent != stored.plainContent
                    || row->sortOrder() != stored.sortOrder)
                    return false;
            }
            return true;
        };
        QStringList done;   // the steps so far: operation/fault/script
        int serial = 0;
        auto listState = [this, &done] {
            QStringList rows;
            for (ScriptListItem *row : m_manager->scriptItems())
                rows << QStringLiteral("%1:%2:%3").arg(row->scriptId()).arg(row->title()).arg(row->sortOrder());
            QStringList stored;
            for (int id : storedOrder(m_manager->currentCategoryId())) {
                const Script s = m_controller->getScriptById(id);
                stored << QStringLiteral("%1:%2:%3").arg(id).arg(s.title).arg(s.sortOrder);
            }
            return QStringLiteral("steps %1 | search %2 | list %3 | store %4")
                .arg(done.join(QLatin1Char(' ')))
                .arg(m_manager->isShowingSearchResults())
                .arg(rows.join(QLatin1Char(',')), stored.join(QLatin1Char(',')));
        };
        auto sync = [&] {
            const JobResult job = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
            QVERIFY2(job.completed == 1, qPrintable(job.error));
            m_manager->loadScripts(m_manager->currentCategoryId());
        };
        for (int step = 0; step < 12; ++step) {
            const int current = m_manager->currentCategoryId();
            const int other = current == a.id ? b.id : a.id;
            const QStringList candidates = ordinary(current);
            const int pick = candidates.isEmpty() ? 0 : candidates.at(rng.bounded(int(candidates.size()))).toInt();
            const int fault = int(rng.bounded(7));   // 0: refused, 1: answered too late, else answered
            auto inject = [&](const QString &path, const char *method = "POST") {
                if (fault == 0)
                    m_cloud.server.injectFault(path, "status",
                                               {{"method", method}, {"status", 200},
                                                {"body", QJsonObject{{"code", 400}, {"msg", "拒绝"}}}});
                else if (fault == 1)
                    m_cloud.server.injectFault(path, "delay", {{"method", method}, {"delay_ms", 1200}});
            };
            const int operation = int(rng.bounded(9));
            done << QStringLiteral("%1/%2/%3").arg(operation).arg(fault).arg(pick);
            switch (operation) {
            case 0: {   // a script inserted before a row
                const QList<int> rows = storedOrder(current);
                if (rows.isEmpty())
                    break;
                const Script anchor = m_controller->getScriptById(rows.at(rng.bounded(int(rows.size()))));
                Script script;
                script.categoryId = current;
                script.title = QStringLiteral("新%1").arg(++serial);
                script.plainContent = QStringLiteral("新内容%1").arg(serial);
                script.jsonData = Global::textToContentJson(script.plainContent);
                script.sortOrder = anchor.sortOrder;
                inject(QStringLiteral("/api/v1/syncs/scripts"));
                m_manager->handleScriptSaveWithChangesForInsert(script, current);
                break;
            }
            case 1: {   // a result of the shown category edited from the search view
                if (pick < 1)
                    break;
                Script script = m_controller->getScriptById(pick);
                m_manager->searchScripts(script.title);
                script.title += QStringLiteral("改");
                script.plainContent = QStringLiteral("改内容%1").arg(++serial);
                script.jsonData = Global::textToContentJson(script.plainContent);
                inject(QStringLiteral("/api/v1/syncs/scripts"));
                m_manager->handleScriptSaveWithChanges(nullptr, script, current, ScriptDialog::EditChanges());
                QTRY_VERIFY(idle());
                m_manager->clearSearch();
                break;
            }
            case 2:   // one place up or down
                if (pick < 1)
                    break;
                inject(kSortPath);
                if (rng.bounded(2) == 0)
                    m_manager->moveScriptUp(pick, 0);
                else
                    m_manager->moveScriptDown(pick, 0);
                break;
            case 3:   // deleted
                if (pick < 1)
                    break;
                inject(QStringLiteral("/api/v1/syncs/scripts"), "DELETE");
                m_manager->deleteScript(pick);
                break;
            case 4:   // another category
                m_manager->loadScripts(other);
                break;
            case 5:
                sync();
                break;
            case 6:
                m_manager->preloadAllScripts(false);
                break;
            case 7: {   // moved to the other category
                if (pick < 1)
                    break;
                inject(kMovePath);
                answerMoveDialog(m_group, other, MoveToCategoryDialog::AtEnd);
                m_manager->moveScriptToCategory(pick, current);
                break;
            }
            case 8: {   // the batch reorder dialog, last row first
                inject(kSortPath);
                m_manager->openDragMoveDialog(current);
                QPointer<ScriptDragMoveDialog> dialog = m_window->findChild<ScriptDragMoveDialog *>();
                if (!dialog)
                    break;
                ScriptController *controller = m_controller.get();
                dialog->setScriptsProvider([controller](int categoryId) {
                    QList<Script> rows = controller->getScriptsByCategory(categoryId);
                    std::reverse(rows.begin(), rows.end());
                    return rows;
                });
                dialog->onConfirmReorder();
                // The dialog's retries run on the virtual clock, the replies on the event loop.
                QTRY_VERIFY_WITH_TIMEOUT((m_fake->advance(200), !dialog || !dialog->isProcessing()), 15000);
                m_fake->advance(1500);
                if (dialog)
                    dialog->reject();
                break;
            }
            }
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
            m_cloud.server.clearFaults();
            QTRY_VERIFY2(listAgrees(), qPrintable(listState()));
            QTRY_VERIFY(!m_manager->isPreloadRunning());
        }

        // A last sync brings what a late answer left behind; then the list,
        // the store and the cloud agree on every category.
        sync();
        QTRY_VERIFY2(listAgrees(), qPrintable(done.join(QLatin1Char(' '))));
        QMap<qint64, QList<QJsonObject>> cloudByCategory;
        for (const QJsonValue &v : m_cloud.library().value("scripts").toArray())
            cloudByCategory[v.toObject().value("category_id").toVariant().toLongLong()] << v.toObject();
        for (const Cat &c : {a, b}) {
            QList<QJsonObject> cloud = cloudByCategory.value(c.cloudId);
            std::stable_sort(cloud.begin(), cloud.end(), [](const QJsonObject &x, const QJsonObject &y) {
                return x.value("sort_order").toInt() < y.value("sort_order").toInt();
            });
            QStringList cloudRows;
            for (const QJsonObject &o : cloud)
                cloudRows << QStringLiteral("%1:%2").arg(o.value("id").toVariant().toLongLong()).arg(o.value("title").toString());
            const QStringList storeRows = column(
                QStringLiteral("SELECT cloud_id || ':' || title FROM scripts WHERE category_id = ? ORDER BY sort_order, id"),
                {c.id});
            QVERIFY2(storeRows == cloudRows, qPrintable(done.join(QLatin1Char(' ')) + QLatin1String(" | store ")
                                                        + storeRows.join(QLatin1Char(',')) + QLatin1String(" | cloud ")
                                                        + cloudRows.join(QLatin1Char(','))));
            m_manager->loadScripts(c.id);
            QTRY_VERIFY2(m_manager->currentCategoryId() == c.id && listAgrees(), qPrintable(done.join(QLatin1Char(' '))));
        }
    }

    // ------------------------------------------------------------ team-only member

    void teamOnlyMemberIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("up") << "up" << "您当前处于团队同步模式，无法移动话术。";
        QTest::newRow("down") << "down" << "您当前处于团队同步模式，无法移动话术。";
        QTest::newRow("to category") << "category" << "您当前处于团队同步模式，无法移动话术。";
        QTest::newRow("section") << "section" << "您当前处于团队同步模式，无法移动书签。";
        QTest::newRow("add bookmark") << "bookmark" << "您当前处于团队同步模式，无法添加书签。";
        QTest::newRow("insert bookmark") << "insertBookmark" << "您当前处于团队同步模式，无法插入书签。";
        QTest::newRow("insert script") << "insertScript" << "您当前处于团队同步模式，无法插入话术。";
        QTest::newRow("batch reorder") << "drag" << "您当前处于团队同步模式，无法进行拖拽移动。";
    }

    void teamOnlyMemberIsRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        const Cat c = syncedCategory(QStringLiteral("排序"), {QStringLiteral("#段"), QStringLiteral("甲")});
        QVERIFY(show(c));
        m_cloud.server.clearRequestLog();
        setAccount(QStringLiteral("team_member"), QStringLiteral("team_only"), 7);
        const int script = c.scripts.at(1);
        const int bookmark = c.scripts.at(0);
        if (command == "up")
            m_manager->moveScriptUp(script, 2);
        else if (command == "down")
            m_manager->moveScriptDown(bookmark, 1);
        else if (command == "category")
            m_manager->moveScriptToCategory(script, c.id);
        else if (command == "section")
            m_manager->moveBookmarkSectionToCategory(bookmark, c.id);
        else if (command == "bookmark")
            m_manager->addBookmark();
        else if (command == "insertBookmark")
            m_manager->insertBookmarkBefore(script, c.id);
        else if (command == "insertScript")
            m_manager->insertBeforeScript(script, c.id);
        else
            m_manager->openDragMoveDialog(c.id);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts.first().kind, ScriptListPrompts::Kind::Information);
        QCOMPARE(m_prompts.first().title, QStringLiteral("权限限制"));
        QCOMPARE(m_prompts.first().text, text);
        QVERIFY(!m_window->findChild<QDialog *>());
        QCOMPARE(m_cloud.server.requestLog().size(), 0);
        QCOMPARE(storedOrder(c.id), c.scripts);
    }
};

TIVRA_TEST_MAIN(ScriptMovesTest)
#include "tst_scriptmoves.moc"

// The script list's cloud writes against the devserver: the two uploads of a
// category's script order (payloads, nothing sent when there is nothing to
// send, refusals and faults, a reply matched to its own request), and a
// per-script hotkey whose cloud write the team rules refuse.

#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"
#include "sync/SyncTestSupport.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace synctest;

namespace {

// The cloud's view of one category and its scripts, and the local copies.
struct SyncedCategory
{
    qint64 cloudCategory = 0;
    QList<qint64> cloudScripts;
    int localCategory = 0;
    QList<int> localScripts;
};

QJsonArray sentOrders(const QJsonArray &log)
{
    QJsonArray orders;
    for (const QJsonValue &entry : log) {
        const QJsonObject o = entry.toObject();
        if (o.value("path").toString() == QLatin1String("/api/v1/syncs/scripts/batch-sort"))
            orders.append(QJsonDocument::fromJson(o.value("body").toString().toUtf8()).object());
    }
    return orders;
}

// A local script row with its cloud id (none when invalid) and sort order.
int localScript(int categoryId, const QString &title, const QVariant &cloudId, int sortOrder)
{
    const int id = insertScript(categoryId, title, cloudId);
    exec(QStringLiteral("UPDATE scripts SET sort_order = ? WHERE id = ?"), {sortOrder, id});
    return id;
}

} // namespace

class ScriptManagerCloudTest : public QObject
{
    Q_OBJECT

    CloudAccount m_cloud;
    std::unique_ptr<CategoryModel> m_categories;
    std::unique_ptr<ScriptModel> m_scripts;

    ScriptOrderSource source() const { return {m_scripts.get(), m_categories.get()}; }

    // A category with `count` scripts in the cloud (of the signed-in account
    // unless teamId names the owner's team), copied into the local store.
    SyncedCategory syncedCategory(int count, qint64 teamId = 0)
    {
        SyncedCategory c;
        auto withTeam = [teamId](QJsonObject op) {
            if (teamId > 0)
                op.insert("team_id", teamId);
            return op;
        };
        const qint64 group = m_cloud.change({withTeam(op("create", "category_group", 0, {{"name", "组"}}))}).value(0);
        c.cloudCategory =
            m_cloud.change({withTeam(op("create", "category", 0, {{"group_id", group}, {"name", "排序"}}))}).value(0);
        const int localGroup = insertGroup(QStringLiteral("组"), group);
        c.localCategory = insertCategory(QStringLiteral("排序"), localGroup, c.cloudCategory);
        for (int i = 1; i <= count; ++i) {
            const qint64 id = m_cloud
                                  .change({withTeam(op("create", "script", 0,
                                                       {{"category_id", c.cloudCategory},
                                                        {"title", QStringLiteral("话术%1").arg(i)},
                                                        {"sort_order", i}}))})
                                  .value(0);
            c.cloudScripts << id;
            c.localScripts << localScript(c.localCategory, QStringLiteral("话术%1").arg(i), id, i);
        }
        return c;
    }

    QMap<qint64, int> cloudOrder()
    {
        QMap<qint64, int> orders;
        for (const QJsonValue &v : m_cloud.library().value("scripts").toArray()) {
            const QJsonObject o = v.toObject();
            orders.insert(o.value("id").toVariant().toLongLong(), o.value("sort_order").toInt());
        }
        return orders;
    }

    void useAccountToken(const QString &token)
    {
        ApiManager::instance()->setAuthToken(token);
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
        useAccountToken(m_cloud.token);
        m_categories = std::make_unique<CategoryModel>(DatabaseManager::instance());
        m_scripts = std::make_unique<ScriptModel>(DatabaseManager::instance());
        m_cloud.server.clearFaults();
        m_cloud.server.clearRequestLog();
    }

    void givenOrderSkipsUnsyncedScriptsButKeepsTheirPlace()
    {
        SyncedCategory c = syncedCategory(2);
        const int unsynced = localScript(c.localCategory, QStringLiteral("未同步"), QVariant(), 3);
        const QList<int> order{c.localScripts.at(1), unsynced, c.localScripts.at(0)};
        QVERIFY(uploadScriptOrder(source(), c.localCategory, order));
        const QJsonArray sent = sentOrders(m_cloud.server.requestLog());
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().toObject();
        QCOMPARE(body.value("category_id").toVariant().toLongLong(), c.cloudCategory);
        QCOMPARE(body.value("device_id").toString(), kDevice);
        const QJsonArray scripts = body.value("scripts").toArray();
        QCOMPARE(scripts.size(), 2);
        QCOMPARE(scripts.at(0).toObject().value("sort_order").toInt(), 1);
        QCOMPARE(scripts.at(1).toObject().value("sort_order").toInt(), 3);
        const QMap<qint64, int> cloud = cloudOrder();
        QCOMPARE(cloud.value(c.cloudScripts.at(1)), 1);
        QCOMPARE(cloud.value(c.cloudScripts.at(0)), 3);
    }

    void storedOrderIsSentAsItIs()
    {
        SyncedCategory c = syncedCategory(3);
        exec(QStringLiteral("UPDATE scripts SET sort_order = 10 WHERE id = ?"), {c.localScripts.at(0)});
        QVERIFY(uploadCategoryScriptOrder(source(), c.localCategory));
        const QMap<qint64, int> cloud = cloudOrder();
        QCOMPARE(cloud.value(c.cloudScripts.at(0)), 10);
        QCOMPARE(cloud.value(c.cloudScripts.at(1)), 2);
    }

    void nothingToSendOrNothingToSendTo()
    {
        // Scripts without cloud ids: nothing to send, which is no failure.
        const int localGroup = insertGroup(QStringLiteral("本地"));
        const int synced = insertCategory(QStringLiteral("已同步"), localGroup, 4242);
        insertScript(synced, QStringLiteral("甲"));
        QVERIFY(uploadCategoryScriptOrder(source(), synced));
        // A category without a cloud id, or none at all: refused.
        const int local = insertCategory(QStringLiteral("本地分类"), localGroup);
        const int script = insertScript(local, QStringLiteral("乙"), 99);
        QVERIFY(!uploadCategoryScriptOrder(source(), local));
        QVERIFY(!uploadScriptOrder(source(), local, {script}));
        QVERIFY(!uploadScriptOrder(source(), 0, {script}));
        QVERIFY(!uploadScriptOrder(source(), synced, {}));
        QCOMPARE(sentOrders(m_cloud.server.requestLog()).size(), 0);
    }

    void failuresOfTheCloudGiveFalse_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::newRow("server error") << "status" << QJsonObject{{"status", 500}};
        QTest::newRow("business refusal") << "status" << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 400}, {"msg", "拒绝"}}}};
        QTest::newRow("empty reply") << "empty" << QJsonObject();
        QTest::newRow("not json") << "nonjson" << QJsonObject();
        QTest::newRow("never answered") << "drop" << QJsonObject();
    }

    void failuresOfTheCloudGiveFalse()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        SyncedCategory c = syncedCategory(2);
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/scripts/batch-sort"), action, options));
        QVERIFY(!uploadScriptOrder(source(), c.localCategory, {c.localScripts.at(1), c.localScripts.at(0)}));
        // The order the cloud holds is unchanged.
        const QMap<qint64, int> cloud = cloudOrder();
        QCOMPARE(cloud.value(c.cloudScripts.at(0)), 1);
        QCOMPARE(cloud.value(c.cloudScripts.at(1)), 2);
    }

    void replyOfAnotherRequestIsNotTaken()
    {
        SyncedCategory c = syncedCategory(2);
        // Another caller's batch-sort goes first and fails; ours succeeds.
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/scripts/batch-sort"), QStringLiteral("status"),
                                           {{"status", 500}}));
        ApiManager::instance()->sendRequest(ApiManager::SortScripts, ApiManager::Post,
                                            QJsonObject{{"category_id", c.cloudCategory}, {"scripts", QJsonArray()}});
        QVERIFY(uploadScriptOrder(source(), c.localCategory, {c.localScripts.at(1), c.localScripts.at(0)}));
        QCOMPARE(cloudOrder().value(c.cloudScripts.at(1)), 1);
    }

    void teamMemberIsRefusedByTheCloud()
    {
        // The signed-in account owns a team; a member of it sorts the team's category.
        const QString member = QStringLiteral("member%1").arg(QDateTime::currentMSecsSinceEpoch());
        m_cloud.post(QStringLiteral("/__test/accounts"), QJsonObject{{"username", member}, {"password", m_cloud.password}});
        const qint64 team = m_cloud
                                .post(QStringLiteral("/__test/teams"),
                                      QJsonObject{{"owner", m_cloud.username}, {"name", "团队"}, {"members", QJsonArray{member}}})
                                .value("data")
                                .toObject()
                                .value("team_id")
                                .toVariant()
                                .toLongLong();
        QVERIFY(team > 0);
        SyncedCategory c = syncedCategory(2, team);
        const QString memberToken = m_cloud
                                        .post(QStringLiteral("/__test/tokens"),
                                              QJsonObject{{"username", member}, {"password", m_cloud.password}, {"device_id", kDevice}})
                                        .value("data")
                                        .toObject()
                                        .value("token")
                                        .toString();
        useAccountToken(memberToken);
        QVERIFY(!uploadScriptOrder(source(), c.localCategory, {c.localScripts.at(1), c.localScripts.at(0)}));
        QCOMPARE(cloudOrder().value(c.cloudScripts.at(0)), 1);
        // The owner may.
        useAccountToken(m_cloud.token);
        QVERIFY(uploadScriptOrder(source(), c.localCategory, {c.localScripts.at(1), c.localScripts.at(0)}));
        QCOMPARE(cloudOrder().value(c.cloudScripts.at(0)), 2);
    }

    void refusedHotkeyWriteIsReportedAndNothingChanges()
    {
        const QString member = QStringLiteral("hk%1").arg(QDateTime::currentMSecsSinceEpoch());
        m_cloud.post(QStringLiteral("/__test/accounts"), QJsonObject{{"username", member}, {"password", m_cloud.password}});
        const qint64 team = m_cloud
                                .post(QStringLiteral("/__test/teams"),
                                      QJsonObject{{"owner", m_cloud.username}, {"name", "团队"}, {"members", QJsonArray{member}}})
                                .value("data")
                                .toObject()
                                .value("team_id")
                                .toVariant()
                                .toLongLong();
        SyncedCategory c = syncedCategory(1, team);
        exec(QStringLiteral("UPDATE scripts SET team_id = ? WHERE id = ?"), {team, c.localScripts.first()});

        // Signed in as the member through the program's own account service.
        CloudService *cloudService = CloudService::instance();
        QSignalSpy ready(cloudService, &CloudService::sessionReady);
        cloudService->login(member, m_cloud.password, false);
        QVERIFY(ready.wait(10000));
        SyncService sync;
        sync.setDatabaseManager(DatabaseManager::instance());
        sync.setCloudService(cloudService);

        QMainWindow window;
        auto *area = new QScrollArea(&window);
        auto *container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        area->setWidget(container);
        ScriptManager manager(nullptr, nullptr, &window);
        manager.setScriptWidgets(area, container, layout);
        manager.scriptModel()->setSyncService(&sync);

        QList<ScriptListPrompts::Request> seen;
        ScriptListPrompts::setHook([&seen](const ScriptListPrompts::Request &r) {
            seen << r;
            ScriptListPrompts::Answer a;
            a.accepted = true;
            a.text = QStringLiteral("Ctrl+Alt+7");
            a.button = QMessageBox::Yes;
            return a;
        });
        QSignalSpy changed(&manager, &ScriptManager::hotkeyChanged);
        manager.setScriptHotkey(c.localScripts.first(), QString());
        ScriptListPrompts::setHook({});
        QCOMPARE(seen.size(), 2);   // the question for the hotkey, then the refusal
        QCOMPARE(seen.last().kind, ScriptListPrompts::Kind::Critical);
        QCOMPARE(seen.last().title, QStringLiteral("设置失败"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(scalar(QStringLiteral("SELECT hotkey FROM scripts WHERE id = ?"), {c.localScripts.first()}).toString().isEmpty());
        useAccountToken(m_cloud.token);
    }
};

TIVRA_TEST_MAIN(ScriptManagerCloudTest)
#include "tst_scriptmanager_cloud.moc"

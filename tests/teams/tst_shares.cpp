// Share codes end to end: ShareService against the devserver (create, look
// up, import, the local checks, the reply checks and failure texts), and the
// devserver's own rules (who may share what, one import per code, expiry,
// the limits that keep six-digit codes from being tried in bulk).

#include "TeamsTestSupport.h"
#include "cloud/ShareService.h"
#include "core/DeviceIdManager.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QSqlQuery>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using tivra::test::session::requestsTo;

class TestShares : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    ShareService *m_service = nullptr;

    void as(const Account &a) { ApiManager::instance()->setAuthToken(a.token); }

    // Cloud categories of the account: ids of `categories` categories with
    // `scripts` scripts each.
    QList<qint64> seed(const Account &a, int categories, int scripts = 1, qint64 teamId = 0)
    {
        const auto r = m_server.request("POST", QStringLiteral("/__test/library/seed"),
                                        toJson({{"username", a.name},
                                                {"groups", 1},
                                                {"categories_per_group", categories},
                                                {"scripts_per_category", scripts},
                                                {"team_id", teamId}}));
        QList<qint64> ids;
        for (const QJsonValue &v : r.json().value("data").toObject().value("category_ids").toArray())
            ids << v.toInteger();
        return ids;
    }

    // A local category row; cloudId 0 for one not yet in the cloud.
    int localCategory(const QString &name, qint64 cloudId)
    {
        QSqlQuery q(DatabaseManager::instance()->database());
        q.prepare(QStringLiteral("INSERT INTO categories (name, sort_order, cloud_id) VALUES (?, 1, ?)"));
        q.addBindValue(name);
        q.addBindValue(cloudId > 0 ? QVariant(cloudId) : QVariant(QMetaType::fromType<int>()));
        return q.exec() ? q.lastInsertId().toInt() : -1;
    }

    QJsonArray sentIds()
    {
        const QJsonArray found = requestsTo(m_server, "POST", "/api/v1/shares");
        const QJsonObject body =
            QJsonDocument::fromJson(found.last().toObject().value("body").toString().toUtf8()).object();
        return body.value("category_ids").toArray();
    }

    // The code the service was given, or the failure text.
    QString createCode(const QList<int> &localIds)
    {
        QSignalSpy created(m_service, &ShareService::shareCodeCreated);
        QSignalSpy failed(m_service, &ShareService::shareOperationFailed);
        m_service->createShareCode(localIds);
        if (failed.isEmpty() && created.isEmpty())
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty() || !failed.isEmpty(), 5000); }();
        return created.isEmpty() ? QStringLiteral("failed:") + failed.first().first().toString()
                                 : created.first().first().toString();
    }

    DevServerProcess::Response post(const Account &a, const QString &path, const QJsonObject &body)
    {
        return m_fx->call(a, "POST", path, body);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("share-test-device"));
        m_fx = new Fixture(m_server);
        QVERIFY(DatabaseManager::instance()->initialize(1, QStringLiteral("sharer")));
    }

    void cleanupTestCase() { delete m_fx; }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
        QSqlQuery(DatabaseManager::instance()->database()).exec(QStringLiteral("DELETE FROM categories"));
        m_service = new ShareService();
        m_service->setDatabaseManager(DatabaseManager::instance());
    }

    void cleanup() { delete m_service; }

    void codeForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("six digits") << "123456" << true;
        QTest::newRow("leading zeros") << "000123" << true;
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("seven digits") << "1234567" << false;
        QTest::newRow("a letter") << "12a456" << false;
        QTest::newRow("full-width digits") << QStringLiteral("１２３４５６") << false;
        QTest::newRow("trailing line break") << "123456\n" << false;
        QTest::newRow("blank around") << " 123456" << false;
    }

    // A code of the wrong form is refused before any request; the right form
    // goes to the cloud for both the look-up and the import.
    void codeForm()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        as(m_fx->account("receiver"));
        QSignalSpy failed(m_service, &ShareService::shareOperationFailed);
        m_service->getShareCategories(code);
        m_service->importSharedData(code, QStringLiteral("device-1"));
        if (!valid) {
            QCOMPARE(failed.size(), 2);
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("分享码格式不正确"));
            QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("分享码格式不正确"));
            QTest::qWait(50);
            QCOMPARE(m_server.requestLog().size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 5000);
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("分享码不存在"));
            QCOMPARE(requestsTo(m_server, "POST", "/api/v1/shares/categories").size(), 1);
            QCOMPARE(requestsTo(m_server, "POST", "/api/v1/shares/import").size(), 1);
        }
    }

    void localChecks()
    {
        QSignalSpy failed(m_service, &ShareService::shareOperationFailed);
        m_service->createShareCode({});
        QList<int> many;
        for (int i = 1; i <= 101; ++i)
            many << i;
        m_service->createShareCode(many);
        m_service->importSharedData(QStringLiteral("123456"), QString());
        QCOMPARE(failed.size(), 3);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("请选择要分享的分类"));
        QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("单次最多只能分享100个分类"));
        QCOMPARE(failed.at(2).at(0).toString(), QStringLiteral("设备ID不能为空"));
        QTest::qWait(50);
        QCOMPARE(m_server.requestLog().size(), 0);

        // 100 are sent (those without a cloud id are left out, here all).
        many.removeLast();
        m_service->createShareCode(many);
        QTRY_COMPARE(failed.size(), 4);
        QCOMPARE(sentIds(), QJsonArray());
    }

    // Local ids become cloud ids through the category model or, without
    // one, through the database; categories not in the cloud are left out.
    void cloudIdsOfTheSelection_data()
    {
        QTest::addColumn<bool>("withModel");
        QTest::newRow("category model") << true;
        QTest::newRow("database") << false;
    }

    void cloudIdsOfTheSelection()
    {
        QFETCH(bool, withModel);
        const Account sharer = m_fx->account("sharer");
        const QList<qint64> cloud = seed(sharer, 2);
        as(sharer);
        CategoryModel model(DatabaseManager::instance());
        if (withModel)
            m_service->setCategoryModel(&model);
        const int first = localCategory(QStringLiteral("一"), cloud.at(0));
        const int local = localCategory(QStringLiteral("本地"), 0);
        const int second = localCategory(QStringLiteral("二"), cloud.at(1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 本地分类ID %1 没有对应的云端ID").arg(local)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 本地分类ID 9999 没有对应的云端ID")));
        const QString code = createCode({second, local, 9999, first});
        QVERIFY2(ShareService::isValidShareCode(code), qPrintable(code));
        QCOMPARE(sentIds(), (QJsonArray{cloud.at(1), cloud.at(0)}));
    }

    // Create, look up and import through the service: the receiver's cloud
    // library gains the categories with their scripts; the code serves once.
    void shareEndToEnd()
    {
        const Account sharer = m_fx->account("sharer");
        const Account receiver = m_fx->account("receiver");
        const QList<qint64> cloud = seed(sharer, 2, 3);
        as(sharer);
        QSignalSpy created(m_service, &ShareService::shareCodeCreated);
        m_service->createShareCode({localCategory(QStringLiteral("一"), cloud.at(0)),
                                    localCategory(QStringLiteral("二"), cloud.at(1))});
        QVERIFY(created.wait(5000));
        const QString code = created.first().at(0).toString();
        QCOMPARE(created.first().at(1).toJsonArray().size(), 2);
        QCOMPARE(created.first().at(2).toInt(), 2);

        as(receiver);
        QSignalSpy retrieved(m_service, &ShareService::shareCategoriesRetrieved);
        m_service->getShareCategories(code);
        QVERIFY(retrieved.wait(5000));
        QCOMPARE(retrieved.first().at(0).toString(), QString());
        const QJsonArray shown = retrieved.first().at(1).toJsonArray();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).toObject().value("script_count").toInt(), 3);
        QVERIFY(m_service->creatorUsername().startsWith(sharer.name));

        QSignalSpy imported(m_service, &ShareService::shareImportCompleted);
        QSignalSpy failed(m_service, &ShareService::shareOperationFailed);
        m_service->importSharedData(code, QStringLiteral("device-1"));
        QVERIFY(imported.wait(5000));
        const QJsonArray made = imported.first().at(0).toJsonObject().value("imported_categories").toArray();
        QCOMPARE(made.size(), 2);
        QCOMPARE(imported.first().at(0).toJsonObject().value("imported_scripts_count").toInt(), 6);

        const QJsonObject library = m_server.request("GET", "/__test/library?username=" + receiver.name)
                                        .json().value("data").toObject();
        QCOMPARE(library.value("category_groups").toArray().size(), 1);
        QCOMPARE(library.value("category_groups").toArray().first().toObject().value("name").toString(),
                 QStringLiteral("默认分组"));
        QCOMPARE(library.value("categories").toArray().size(), 2);
        QCOMPARE(library.value("scripts").toArray().size(), 6);
        for (const QJsonValue &s : library.value("scripts").toArray())
            QVERIFY(s.toObject().value("team_id").isNull());

        m_service->importSharedData(code, QStringLiteral("device-1"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("分享码已被使用"));
    }

    // What the service makes of replies of the server's choosing.
    void createReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("outcome");   // "code:total" or the failure text
        const QJsonObject data{{"share_code", "012345"}, {"shared_categories", QJsonArray{QJsonObject{{"name", "甲"}}}}};
        QJsonObject counted = data;
        counted.insert("shared_categories_count", 4);
        QTest::newRow("complete") << 200 << QJsonValue(QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", counted}})
                                  << "012345:4";
        QTest::newRow("no count") << 200 << QJsonValue(QJsonObject{{"code", 1}, {"msg", ""}, {"data", data}}) << "012345:0";
        QTest::newRow("empty body") << 200 << QJsonValue(QString()) << "服务器返回空数据";
        QTest::newRow("no data key") << 200 << QJsonValue(QJsonObject{{"code", 200}, {"msg", "ok"}}) << "服务器响应格式错误";
        QTest::newRow("refused") << 200 << QJsonValue(QJsonObject{{"code", 403}, {"msg", "不行"}, {"data", QJsonObject()}})
                                 << "不行";
        QTest::newRow("data not an object") << 200 << QJsonValue(QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", "x"}})
                                            << "服务器响应格式错误: data字段无效";
        QTest::newRow("fields missing")
            << 200 << QJsonValue(QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", QJsonObject{{"share_code", "1"}}}})
            << "服务器响应缺少必要字段";
        QTest::newRow("HTTP error with text") << 500 << QJsonValue(QJsonObject{{"code", 500}, {"msg", "坏了"}}) << "坏了";
        QTest::newRow("HTTP error, empty msg") << 503 << QJsonValue(QJsonObject{{"code", 503}, {"msg", ""}})
                                               << "创建分享码失败";
        QTest::newRow("HTTP error, no body") << 503 << QJsonValue(QStringLiteral("")) << "服务器暂时不可用，请稍后重试";
    }

    void createReplies()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, outcome);
        as(m_fx->account("sharer"));
        ApiManager::instance()->setRetryEnabled(false);
        QVERIFY(m_server.injectFault("/api/v1/shares", "status", {{"status", status}, {"body", body}}));
        QSignalSpy created(m_service, &ShareService::shareCodeCreated);
        QSignalSpy failed(m_service, &ShareService::shareOperationFailed);
        m_service->createShareCode({1});
        QTRY_COMPARE_WITH_TIMEOUT(created.size() + failed.size(), 1, 5000);
        ApiManager::instance()->setRetryEnabled(true);
        if (!created.isEmpty())
            QCOMPARE(created.first().at(0).toString() + ":" + QString::number(created.first().at(2).toInt()), outcome);
        else
            QCOMPARE(failed.first().at(0).toString(), outcome);
    }

    // --- The server's rules

    // A category of someone else reads like one that does not exist; team
    // categories are shared by the team's owner only; a member under
    // "team_only" shares and imports nothing.
    void whoMayShareWhat()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const Account readonly = m_fx->account("readonly");
        const Account readonlyOwner = m_fx->account("owner", "team");
        const Account stranger = m_fx->account("stranger");
        const qint64 team = m_fx->team(owner, {member});
        m_fx->team(readonlyOwner, {readonly}, QStringLiteral("team_only"));
        const qint64 teamCategory = seed(owner, 1, 1, team).first();
        const qint64 strangerCategory = seed(stranger, 1).first();
        const qint64 memberCategory = seed(member, 1).first();

        auto share = [&](const Account &a, qint64 id) {
            const auto r = post(a, "/api/v1/shares", {{"category_ids", QJsonArray{id}}});
            return QStringLiteral("%1 %2").arg(m_fx->code(r)).arg(r.json().value("msg").toString());
        };
        QCOMPARE(share(owner, teamCategory), QStringLiteral("200 分享码已生成"));
        QCOMPARE(share(member, teamCategory), QStringLiteral("403 团队成员无权分享团队内容"));
        QCOMPARE(share(member, memberCategory), QStringLiteral("200 分享码已生成"));
        QCOMPARE(share(member, strangerCategory), share(member, 99999999));
        QCOMPARE(share(member, strangerCategory), QStringLiteral("404 分类不存在或无权分享"));
        QCOMPARE(share(readonly, teamCategory), QStringLiteral("403 您当前处于团队同步模式，无法分享团队内容"));

        const QString code = post(stranger, "/api/v1/shares", {{"category_ids", QJsonArray{strangerCategory}}})
                                 .json().value("data").toObject().value("share_code").toString();
        const auto refused = post(readonly, "/api/v1/shares/import", {{"share_code", code}, {"device_id", "d"}});
        QCOMPARE(m_fx->code(refused), 403);
        QCOMPARE(refused.json().value("msg").toString(), QStringLiteral("您当前处于团队同步模式，无法导入分享"));
    }

    void codesExpireAndFollowTheirCategories()
    {
        const Account sharer = m_fx->account("sharer");
        const Account receiver = m_fx->account("receiver");
        const QList<qint64> ids = seed(sharer, 2);
        auto make = [&](const QJsonArray &chosen) {
            return post(sharer, "/api/v1/shares", {{"category_ids", chosen}}).json().value("data").toObject().value("share_code").toString();
        };
        auto lookup = [&](const QString &code) {
            const auto r = post(receiver, "/api/v1/shares/categories", {{"share_code", code}});
            return QStringLiteral("%1 %2").arg(m_fx->code(r)).arg(r.json().value("msg").toString());
        };
        const QString expiring = make({ids.at(0)});
        QCOMPARE(m_server.request("POST", "/__test/shares/expire", toJson({{"code", expiring}})).status, 200);
        QCOMPARE(lookup(expiring), QStringLiteral("410 分享码已过期"));

        // A look-up does not use the code; a deleted category drops out, and
        // a code whose categories are all gone has nothing left to give.
        const QString live = make({ids.at(0), ids.at(1)});
        QCOMPARE(lookup(live), QStringLiteral("200 ok"));
        QCOMPARE(lookup(live), QStringLiteral("200 ok"));
        m_server.request("POST", "/__test/library/records",
                         toJson({{"username", sharer.name},
                                 {"ops", QJsonArray{QJsonObject{{"op", "delete"}, {"type", "category"}, {"id", ids.at(0)}}}}}));
        const auto partial = post(receiver, "/api/v1/shares/categories", {{"share_code", live}});
        QCOMPARE(partial.json().value("data").toObject().value("categories").toArray().size(), 1);
        m_server.request("POST", "/__test/library/records",
                         toJson({{"username", sharer.name},
                                 {"ops", QJsonArray{QJsonObject{{"op", "delete"}, {"type", "category"}, {"id", ids.at(1)}}}}}));
        QCOMPARE(lookup(live), QStringLiteral("404 分享内容已失效"));
    }

    // Ten failed look-ups or imports within ten minutes block the caller,
    // even for a valid code; others go on.
    void failedLookupsAreLimitedPerUser()
    {
        const Account sharer = m_fx->account("sharer");
        const Account guesser = m_fx->account("guesser");
        const Account honest = m_fx->account("honest");
        const QString code = post(sharer, "/api/v1/shares", {{"category_ids", QJsonArray{seed(sharer, 1).first()}}})
                                 .json().value("data").toObject().value("share_code").toString();
        for (int i = 0; i < 10; ++i) {
            const QString guess = QStringLiteral("%1").arg((code.toInt() + 1 + i) % 1000000, 6, 10, QLatin1Char('0'));
            const QString path = i % 2 ? QStringLiteral("/api/v1/shares/import") : QStringLiteral("/api/v1/shares/categories");
            QCOMPARE(m_fx->code(post(guesser, path, {{"share_code", guess}, {"device_id", "d"}})), 404);
        }
        const auto blocked = post(guesser, "/api/v1/shares/categories", {{"share_code", code}});
        QCOMPARE(m_fx->code(blocked), 429);
        QCOMPARE(blocked.json().value("msg").toString(), QStringLiteral("查询过于频繁，请稍后再试"));
        QCOMPARE(m_fx->code(post(honest, "/api/v1/shares/categories", {{"share_code", code}})), 200);
    }

    void creationsAreLimitedPerHour()
    {
        const Account sharer = m_fx->account("sharer");
        const qint64 id = seed(sharer, 1).first();
        for (int i = 0; i < 20; ++i)
            QCOMPARE(m_fx->code(post(sharer, "/api/v1/shares", {{"category_ids", QJsonArray{id}}})), 200);
        const auto r = post(sharer, "/api/v1/shares", {{"category_ids", QJsonArray{id}}});
        QCOMPARE(m_fx->code(r), 429);
        QCOMPARE(r.json().value("msg").toString(), QStringLiteral("分享过于频繁，请稍后再试"));
    }
};

TIVRA_TEST_MAIN(TestShares)
#include "tst_shares.moc"

// CloudService team operations against the devserver: the three reads with
// their 15 s caches and the guard against duplicate reads, the writes and
// what they invalidate, argument checks, one reply per request, and joining
// by invite code with the fallback to the older path.

#include "TeamsTestSupport.h"
#include "cloud/CloudService.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using tivra::test::session::requestsTo;

class TestTeamOperations : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    CloudService *m_service = nullptr;

    bool login(const Account &account)
    {
        return tivra::test::session::loginAndWait(m_service, account.name, kPassword, false);
    }

    int count(const QByteArray &method, const QString &path) { return requestsTo(m_server, method, path).size(); }

    QJsonObject lastBody(const QByteArray &method, const QString &path)
    {
        const QJsonArray found = requestsTo(m_server, method, path);
        return QJsonDocument::fromJson(found.last().toObject().value("body").toString().toUtf8()).object();
    }

    // An answer of the server's choosing for the next request on the path.
    void answer(const QString &path, const QJsonObject &envelope, int status = 200)
    {
        QVERIFY(m_server.injectFault(path, "status", {{"status", status}, {"body", envelope}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        m_fx = new Fixture(m_server);
    }

    void cleanupTestCase() { delete m_fx; }

    void init()
    {
        tivra::test::session::clearCloudSettings();
        m_service = tivra::test::session::freshService(m_server);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void cacheFreshness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("just fetched") << qint64(0) << true;
        QTest::newRow("14.9 s") << qint64(14999) << true;
        QTest::newRow("15 s") << qint64(15000) << false;
        QTest::newRow("a minute") << qint64(60000) << false;
        QTest::newRow("in the future") << qint64(-5000) << true;
    }

    void cacheFreshness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, fresh);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(CloudService::isTeamCacheFresh(now.addMSecs(-ageMs), now), fresh);
        QVERIFY(!CloudService::isTeamCacheFresh(QDateTime(), now));
    }

    // Two reads in a row send one request and the second caller hears nothing
    // of its own; a third read within 15 s comes from the cache.
    void duplicateReadsAndTheCache()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        m_fx->team(owner, {member});
        QVERIFY(login(owner));
        m_server.clearRequestLog();

        QSignalSpy members(m_service, &CloudService::teamMembersFetched);
        m_service->fetchTeamMembers(false);
        m_service->fetchTeamMembers(false);
        QVERIFY(members.wait(5000));
        QTest::qWait(200);
        QCOMPARE(members.size(), 1);
        QCOMPARE(count("GET", "/api/v1/team/members"), 1);
        QVERIFY(members.at(0).at(0).toBool());
        QCOMPARE(members.at(0).at(1).toJsonArray().size(), 2);
        QVERIFY(!members.at(0).at(2).toString().isEmpty());

        m_service->fetchTeamMembers(false);
        QCOMPARE(members.size(), 2);   // at once, from the cache
        QVERIFY(members.at(1).at(0).toBool());
        QCOMPARE(members.at(1).at(1).toJsonArray(), members.at(0).at(1).toJsonArray());
        QCOMPARE(members.at(1).at(2).toString(), QString());
        QCOMPARE(count("GET", "/api/v1/team/members"), 1);

        // Forcing bypasses a fresh cache, but not a read in flight.
        QSignalSpy info(m_service, &CloudService::teamInfoFetched);
        m_service->fetchTeamInfo(false);
        QVERIFY(info.wait(5000));
        m_service->fetchTeamInfo(true);
        m_service->fetchTeamInfo(true);
        QVERIFY(info.wait(5000));
        QTest::qWait(200);
        QCOMPARE(info.size(), 2);
        QCOMPARE(count("GET", "/api/v1/team"), 2);
        QCOMPARE(info.at(1).at(1).toJsonObject().value("id").toInteger(), m_service->accountContext().teamId);
    }

    // The cache belongs to the team of the account context: after the team
    // id changes a read goes to the server, fresh cache or not.
    void cacheFollowsTheTeamId()
    {
        const Account owner = m_fx->account("owner", "team");
        m_fx->team(owner);
        QVERIFY(login(owner));
        QSignalSpy invites(m_service, &CloudService::teamInvitesFetched);
        m_service->fetchTeamInvites(false);
        QVERIFY(invites.wait(5000));
        m_server.clearRequestLog();

        QJsonObject context{{"account_type", "team_owner"}, {"team_id", m_service->accountContext().teamId + 1000}};
        m_service->parseAccountContext(context);
        m_service->fetchTeamInvites(false);
        QCOMPARE(invites.size(), 1);
        QVERIFY(invites.wait(5000));
        QCOMPARE(count("GET", "/api/v1/team/invites"), 1);
    }

    // A team record without "id" is cached under the team the read began
    // with; the members list falls back to data.data.members.
    void replyShapes()
    {
        const Account owner = m_fx->account("owner", "team");
        m_fx->team(owner);
        QVERIFY(login(owner));
        const int teamId = m_service->accountContext().teamId;

        answer("/api/v1/team", {{"code", 200}, {"msg", "ok"}, {"data", QJsonObject{{"team", QJsonObject{{"name", "甲"}}}}}});
        QSignalSpy info(m_service, &CloudService::teamInfoFetched);
        m_service->fetchTeamInfo(false);
        QVERIFY(info.wait(5000));
        m_service->fetchTeamInfo(false);
        QCOMPARE(info.size(), 2);  // served by the cache kept under teamId
        QCOMPARE(info.at(1).at(1).toJsonObject().value("name").toString(), QStringLiteral("甲"));
        QVERIFY(teamId > 0);

        const QJsonArray inner{QJsonObject{{"id", 7}}, QJsonObject{{"id", 8}}};
        answer("/api/v1/team/members",
               {{"code", 1}, {"msg", ""}, {"data", QJsonObject{{"members", QJsonArray()}, {"data", QJsonObject{{"members", inner}}}}}});
        QSignalSpy members(m_service, &CloudService::teamMembersFetched);
        m_service->fetchTeamMembers(false);
        QVERIFY(members.wait(5000));
        QVERIFY(members.at(0).at(0).toBool());
        QCOMPARE(members.at(0).at(1).toJsonArray(), inner);

        answer("/api/v1/team/invites", {{"code", 200}, {"msg", "ok"}, {"data", QJsonObject{{"invites", QJsonArray()}}}});
        QSignalSpy invites(m_service, &CloudService::teamInvitesFetched);
        m_service->fetchTeamInvites(false);
        QVERIFY(invites.wait(5000));
        QVERIFY(invites.at(0).at(0).toBool());
        QVERIFY(invites.at(0).at(1).toJsonArray().isEmpty());
    }

    // The success test of the team replies, read through a real reply.
    void replyEvaluation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("envelope");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("code 200") << 200 << QJsonObject{{"code", 200}, {"msg", "好"}} << true << "好";
        QTest::newRow("code 1, message key") << 201 << QJsonObject{{"code", 1}, {"message", "好的"}} << true << "好的";
        QTest::newRow("code missing") << 200 << QJsonObject{{"msg", "无码"}} << false << "无码";
        QTest::newRow("failing code, no text") << 200 << QJsonObject{{"code", 403}} << false << QString();
        QTest::newRow("HTTP error with msg") << 500 << QJsonObject{{"code", 500}, {"msg", "坏了"}} << false << "坏了";
        QTest::newRow("HTTP 404 without text")
            << 404 << QJsonObject{{"code", 404}} << false << "请求的资源不存在";
    }

    void replyEvaluation()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, envelope);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const Account member = m_fx->account("member");
        m_fx->team(m_fx->account("owner", "team"), {member});
        QVERIFY(login(member));
        answer("/api/v1/team/leave", envelope, status);
        QSignalSpy left(m_service, &CloudService::teamLeft);
        m_service->leaveTeam();
        QVERIFY(left.wait(5000));
        QCOMPARE(left.at(0).at(0).toBool(), ok);
        QCOMPARE(left.at(0).at(1).toString(), message);
    }

    void argumentChecksSendNothing()
    {
        QVERIFY(login(m_fx->account("plan", "team")));
        m_server.clearRequestLog();
        QSignalSpy created(m_service, &CloudService::teamCreated);
        QSignalSpy removed(m_service, &CloudService::teamMemberRemoved);
        QSignalSpy policy(m_service, &CloudService::teamContentPolicyUpdated);
        QSignalSpy joined(m_service, &CloudService::teamInviteFinished);
        m_service->createTeam(QStringLiteral("   "), QString(), QStringLiteral("team_only"));
        m_service->removeTeamMember(0);
        m_service->updateTeamContentPolicy(QStringLiteral(" team_only"));
        m_service->acceptTeamInvite(QStringLiteral("  "));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.at(0).at(2).toString(), QStringLiteral("团队名称不能为空"));
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(removed.at(0).at(2).toString(), QStringLiteral("成员ID无效"));
        QCOMPARE(policy.at(0).at(1).toString(), QStringLiteral(" team_only"));
        QCOMPARE(policy.at(0).at(2).toString(), QStringLiteral("无效的内容策略"));
        QCOMPARE(joined.at(0).at(1).toString(), QStringLiteral("邀请码不能为空"));
        for (const QSignalSpy *spy : {&created, &removed, &policy, &joined})
            QVERIFY(!spy->at(0).at(0).toBool());
        QTest::qWait(100);
        QCOMPARE(m_server.requestLog().size(), 0);
    }

    void createTeamSendsAKnownPolicy_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << QString() << "team_only";
        QTest::newRow("unknown") << "Both_Visible" << "team_only";
        QTest::newRow("both visible") << "both_visible" << "both_visible";
    }

    void createTeamSendsAKnownPolicy()
    {
        QFETCH(QString, policy);
        QFETCH(QString, sent);
        QVERIFY(login(m_fx->account("plan", "team")));
        QSignalSpy created(m_service, &CloudService::teamCreated);
        m_service->createTeam(QStringLiteral("  一组 "), QStringLiteral(" 说明 "), policy);
        QVERIFY(created.wait(5000));
        QVERIFY(created.at(0).at(0).toBool());
        QCOMPARE(created.at(0).at(1).toJsonObject().value("name").toString(), QStringLiteral("一组"));
        const QJsonObject body = lastBody("POST", "/api/v1/teams");
        QCOMPARE(body.value("name").toString(), QStringLiteral("一组"));
        QCOMPARE(body.value("description").toString(), QStringLiteral("说明"));
        QCOMPARE(body.value("member_content_policy").toString(), sent);

        // A refusal passes the server's text on.
        m_service->createTeam(QStringLiteral("二组"), QString(), sent);
        QVERIFY(created.wait(5000));
        QVERIFY(!created.at(1).at(0).toBool());
        QCOMPARE(created.at(1).at(2).toString(), QStringLiteral("已拥有团队，不能重复创建"));
    }

    // Writes drop what they made stale: a removal all three caches, a policy
    // change only the team record.
    void writesInvalidateTheirCaches()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        m_fx->team(owner, {member});
        QVERIFY(login(owner));
        QSignalSpy info(m_service, &CloudService::teamInfoFetched);
        QSignalSpy members(m_service, &CloudService::teamMembersFetched);
        m_service->fetchTeamInfo(false);
        m_service->fetchTeamMembers(false);
        QTRY_COMPARE(info.size() + members.size(), 2);

        QSignalSpy policy(m_service, &CloudService::teamContentPolicyUpdated);
        m_service->updateTeamContentPolicy(QStringLiteral("team_only"));
        QVERIFY(policy.wait(5000));
        QVERIFY(policy.at(0).at(0).toBool());
        m_server.clearRequestLog();
        m_service->fetchTeamMembers(false);
        QCOMPARE(members.size(), 2);  // still cached
        m_service->fetchTeamInfo(false);
        QVERIFY(info.wait(5000));
        QCOMPARE(info.at(1).at(1).toJsonObject().value("member_content_policy").toString(), QStringLiteral("team_only"));

        QSignalSpy removed(m_service, &CloudService::teamMemberRemoved);
        m_service->removeTeamMember(int(member.id));
        QVERIFY(removed.wait(5000));
        QVERIFY(removed.at(0).at(0).toBool());
        QCOMPARE(removed.at(0).at(1).toInt(), int(member.id));
        m_service->fetchTeamMembers(false);
        QVERIFY(members.wait(5000));
        QCOMPARE(members.at(2).at(1).toJsonArray().size(), 1);
        QCOMPARE(count("GET", "/api/v1/team/members"), 1);
    }

    // Two writes on one path each get their own reply, in whatever order
    // the replies come.
    void oneReplyPerRequest()
    {
        const Account owner = m_fx->account("owner", "team");
        m_fx->team(owner);
        QVERIFY(login(owner));
        // The slow answer goes to the first request: the second is sent only
        // once the server holds the first, and the delay outlasts any stall
        // of a loaded machine between the two.
        QVERIFY(m_server.injectFault("/api/v1/team/content-policy", "status",
                                     {{"status", 200}, {"delay_ms", 2500},
                                      {"body", QJsonObject{{"code", 403}, {"msg", "慢的被拒"}}}}));
        QSignalSpy policy(m_service, &CloudService::teamContentPolicyUpdated);
        m_service->updateTeamContentPolicy(QStringLiteral("team_only"));
        QTRY_COMPARE(count("POST", QStringLiteral("/api/v1/team/content-policy")), 1);
        QCOMPARE(policy.size(), 0);
        m_service->updateTeamContentPolicy(QStringLiteral("both_visible"));
        QTRY_COMPARE_WITH_TIMEOUT(policy.size(), 2, 10000);
        QCOMPARE(policy.at(0).at(1).toString(), QStringLiteral("both_visible"));
        QVERIFY(policy.at(0).at(0).toBool());
        QCOMPARE(policy.at(1).at(1).toString(), QStringLiteral("team_only"));
        QVERIFY(!policy.at(1).at(0).toBool());
        QCOMPARE(policy.at(1).at(2).toString(), QStringLiteral("慢的被拒"));
    }

    // Logging out empties the caches; a read of the old session that ends
    // afterwards fills none.
    void sessionEndForgetsTheCaches()
    {
        const Account owner = m_fx->account("owner", "team");
        m_fx->team(owner);
        QVERIFY(login(owner));
        QSignalSpy info(m_service, &CloudService::teamInfoFetched);
        m_service->fetchTeamInfo(false);
        QVERIFY(info.wait(5000));
        QVERIFY(m_server.injectFault("/api/v1/team/members", "delay", {{"delay_ms", 500}}));
        QSignalSpy members(m_service, &CloudService::teamMembersFetched);
        m_service->fetchTeamMembers(false);
        m_service->clearLocalSession();
        QVERIFY(members.wait(5000));

        QVERIFY(login(owner));
        m_server.clearRequestLog();
        m_service->fetchTeamInfo(false);
        m_service->fetchTeamMembers(false);
        QTRY_COMPARE(info.size(), 2);
        QTRY_COMPARE(members.size(), 2);
        QCOMPARE(count("GET", "/api/v1/team"), 1);
        QCOMPARE(count("GET", "/api/v1/team/members"), 1);
    }

    void joinByInviteCode_data()
    {
        QTest::addColumn<QString>("newPathStatus");   // "" serve it; "404"/"405" the new path is missing
        QTest::addColumn<bool>("legacyMissing");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("new path") << QString() << false << true << "已成功加入团队";
        QTest::newRow("fallback after 404") << "404" << false << true << "已成功加入团队";
        QTest::newRow("fallback after 405") << "405" << false << true << "已成功加入团队";
        QTest::newRow("both missing") << "404" << true << false << "接口不存在";
    }

    void joinByInviteCode()
    {
        QFETCH(QString, newPathStatus);
        QFETCH(bool, legacyMissing);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const Account owner = m_fx->account("owner", "team");
        const Account joiner = m_fx->account("joiner");
        const QString code = m_fx->invite(m_fx->team(owner));
        QVERIFY(login(joiner));
        m_server.clearRequestLog();
        if (!newPathStatus.isEmpty())
            QVERIFY(m_server.injectFault("/api/v1/team/invites/accept", "status",
                                         {{"status", newPathStatus.toInt()},
                                          {"body", QJsonObject{{"code", 404}, {"msg", "接口不存在"}}}}));
        const QString legacy = QStringLiteral("/api/v1/team/invites/%1/accept").arg(code);
        if (legacyMissing)
            QVERIFY(m_server.injectFault(legacy, "status",
                                         {{"status", 404}, {"body", QJsonObject{{"code", 404}, {"msg", "接口不存在"}}}}));

        QSignalSpy finished(m_service, &CloudService::teamInviteFinished);
        m_service->acceptTeamInvite(QStringLiteral("  ") + code.toLower() + QStringLiteral(" "));
        QVERIFY(finished.wait(5000));
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), ok);
        QCOMPARE(finished.at(0).at(1).toString(), message);
        QCOMPARE(lastBody("POST", "/api/v1/team/invites/accept").value("code").toString(), code);
        QCOMPARE(count("POST", legacy), newPathStatus.isEmpty() ? 0 : 1);
        const auto team = m_fx->call(joiner, "GET", "/api/v1/team");
        QCOMPARE(m_fx->code(team), ok ? 200 : 404);
    }

    // Only a code of the issued form goes into the older path's URL.
    void legacyPathTakesOnlyIssuedCodes()
    {
        QVERIFY(login(m_fx->account("joiner")));
        QTest::qWait(100);
        m_server.clearRequestLog();
        QVERIFY(m_server.injectFault("/api/v1/team/invites/accept", "status", {{"status", 404}}));
        QSignalSpy finished(m_service, &CloudService::teamInviteFinished);
        m_service->acceptTeamInvite(QStringLiteral("ab/../../teams"));
        QVERIFY(finished.wait(5000));
        QVERIFY(!finished.at(0).at(0).toBool());
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("邀请码格式不正确"));
        QTest::qWait(100);
        QCOMPARE(m_server.requestLog().size(), 1);  // the new path only
    }

    void joinReplyCodes_data()
    {
        QTest::addColumn<QJsonObject>("envelope");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("no code") << QJsonObject{{"msg", ""}} << false << "加入团队失败，请稍后重试。";
        QTest::newRow("code 1, no text") << QJsonObject{{"code", 1}} << true << "已成功加入团队，正在刷新账号...";
        QTest::newRow("refused with text") << QJsonObject{{"code", 400}, {"message", "邀请码已过期"}} << false
                                           << "邀请码已过期";
    }

    void joinReplyCodes()
    {
        QFETCH(QJsonObject, envelope);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QVERIFY(login(m_fx->account("joiner")));
        answer("/api/v1/team/invites/accept", envelope);
        QSignalSpy finished(m_service, &CloudService::teamInviteFinished);
        m_service->acceptTeamInvite(QStringLiteral("ABCD1234"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toBool(), ok);
        QCOMPARE(finished.at(0).at(1).toString(), message);
    }
};

TIVRA_TEST_MAIN_CORE(TestTeamOperations)
#include "tst_teamoperations.moc"

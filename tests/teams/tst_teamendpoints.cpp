// The devserver's team area: the role matrix of every team request, ids
// scoped to the caller's team, team creation rules, invite codes with their
// alphabet, expiry, use limits and the limit on failed joins.

#include "TeamsTestSupport.h"
#include "support/TestEnvironment.h"

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;

class TestTeamEndpoints : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;

    QJsonObject data(const DevServerProcess::Response &r) const { return r.json().value("data").toObject(); }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        m_fx = new Fixture(m_server);
    }

    void cleanupTestCase() { delete m_fx; }

    // Which caller may do what; codes are the envelope's (HTTP 200) for
    // business refusals.
    void roleMatrix_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("code");
        const QJsonObject policy{{"member_content_policy", "team_only"}};
        const QJsonObject create{{"name", "新团队"}, {"description", ""}, {"member_content_policy", "both_visible"}};
        for (const char *role : {"personal", "plan", "owner", "member"}) {
            const QString r = QString::fromLatin1(role);
            const bool owner = r == "owner", member = r == "member", inTeam = owner || member;
            QTest::addRow("%s reads the team", role) << r << QByteArray("GET") << "/api/v1/team" << QJsonObject()
                                                     << (inTeam ? 200 : 404);
            QTest::addRow("%s reads members", role) << r << QByteArray("GET") << "/api/v1/team/members"
                                                    << QJsonObject() << (owner ? 200 : 403);
            QTest::addRow("%s reads invites", role) << r << QByteArray("GET") << "/api/v1/team/invites"
                                                    << QJsonObject() << (owner ? 200 : 403);
            QTest::addRow("%s changes the policy", role) << r << QByteArray("POST") << "/api/v1/team/content-policy"
                                                         << policy << (owner ? 200 : 403);
            QTest::addRow("%s leaves", role) << r << QByteArray("POST") << "/api/v1/team/leave" << QJsonObject()
                                             << (member ? 200 : owner ? 400 : 404);
            QTest::addRow("%s creates a team", role)
                << r << QByteArray("POST") << "/api/v1/teams" << create
                << (r == "plan" ? 200 : inTeam ? 409 : 403);
        }
    }

    void roleMatrix()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, code);
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const Account personal = m_fx->account("personal");
        const Account plan = m_fx->account("plan", "team");
        const qint64 teamId = m_fx->team(owner, {member});
        QVERIFY(teamId > 0);
        const Account &caller = role == "owner" ? owner : role == "member" ? member : role == "plan" ? plan : personal;
        const auto r = m_fx->call(caller, method, path, body);
        QCOMPARE(r.status, 200);
        QCOMPARE(m_fx->code(r), code);
        QVERIFY(!r.json().value("msg").toString().isEmpty());
    }

    void requestsNeedASession()
    {
        for (const QString &path : {QStringLiteral("/api/v1/team"), QStringLiteral("/api/v1/team/members")}) {
            const auto r = m_server.request("GET", path);
            QCOMPARE(r.status, 401);
        }
    }

    // A member id outside the caller's team answers like an unknown one, so
    // ids of other teams cannot be probed or removed.
    void removalIsScopedToTheCallersTeam()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const Account otherOwner = m_fx->account("owner", "team");
        const Account stranger = m_fx->account("member");
        m_fx->team(owner, {member});
        m_fx->team(otherOwner, {stranger});

        const auto foreign = m_fx->call(owner, "DELETE", QStringLiteral("/api/v1/team/members/%1").arg(stranger.id));
        const auto unknown = m_fx->call(owner, "DELETE", QStringLiteral("/api/v1/team/members/999999"));
        const auto garbage = m_fx->call(owner, "DELETE", QStringLiteral("/api/v1/team/members/abc"));
        QCOMPARE(m_fx->code(foreign), 404);
        QCOMPARE(foreign.json(), unknown.json());
        QCOMPARE(garbage.json(), unknown.json());
        QCOMPARE(m_fx->code(m_fx->call(owner, "DELETE", QStringLiteral("/api/v1/team/members/%1").arg(owner.id))), 400);
        QCOMPARE(m_fx->code(m_fx->call(member, "DELETE",
                                       QStringLiteral("/api/v1/team/members/%1").arg(owner.id))), 403);

        // The stranger is still in the other team; the member goes.
        QCOMPARE(data(m_fx->call(otherOwner, "GET", "/api/v1/team/members")).value("total").toInt(), 2);
        const auto removed = m_fx->call(owner, "DELETE", QStringLiteral("/api/v1/team/members/%1").arg(member.id));
        QCOMPARE(m_fx->code(removed), 200);
        QCOMPARE(data(removed).value("member_id").toInteger(), member.id);
        QCOMPARE(m_fx->code(m_fx->call(member, "GET", "/api/v1/team")), 404);
        const auto context = m_fx->call(member, "GET", "/api/v1/subscriptions/current");
        QCOMPARE(data(context).value("account_type").toString(), QStringLiteral("personal"));
    }

    void membersListOwnerFirstWithMaskedContacts()
    {
        const Account owner = m_fx->account("owner", "team", "owner.person@example.com");
        const Account member = m_fx->account("member", "personal", "abcdefgh@example.com", "13812345678");
        m_fx->team(owner, {member});
        const QJsonArray members = data(m_fx->call(owner, "GET", "/api/v1/team/members")).value("members").toArray();
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).toObject().value("role").toString(), QStringLiteral("owner"));
        QCOMPARE(members.at(0).toObject().value("id").toInteger(), owner.id);
        const QJsonObject m = members.at(1).toObject();
        QCOMPARE(m.value("id").toInteger(), member.id);
        QCOMPARE(m.value("mobile").toString(), QStringLiteral("138****5678"));
        QCOMPARE(m.value("email").toString(), QStringLiteral("a***efgh@example.com"));
        QVERIFY(m.value("joined_at").isDouble());
    }

    void createTeamChecksItsFields_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("blank name") << QJsonObject{{"name", "   "}, {"member_content_policy", "team_only"}} << 400
                                    << "团队名称不能为空";
        QTest::newRow("51 characters") << QJsonObject{{"name", QString(51, QChar(0x4e00))},
                                                      {"member_content_policy", "team_only"}}
                                       << 400 << "团队名称不能超过 50 个字符";
        QTest::newRow("long description") << QJsonObject{{"name", "队"}, {"description", QString(201, 'x')},
                                                         {"member_content_policy", "team_only"}}
                                          << 400 << "团队描述不能超过 200 个字符";
        QTest::newRow("unknown policy") << QJsonObject{{"name", "队"}, {"member_content_policy", "Team_Only"}} << 400
                                        << "无效的内容策略";
        QTest::newRow("name not text") << QJsonObject{{"name", 5}, {"member_content_policy", "team_only"}} << 400
                                       << "参数类型错误：name";
        QTest::newRow("50 characters, trimmed")
            << QJsonObject{{"name", " " + QString(50, QChar(0x4e00)) + " "}, {"member_content_policy", "team_only"}}
            << 200 << "团队创建成功";
    }

    void createTeamChecksItsFields()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, code);
        QFETCH(QString, msg);
        const Account plan = m_fx->account("plan", "team");
        const auto r = m_fx->call(plan, "POST", "/api/v1/teams", body);
        QCOMPARE(m_fx->code(r), code);
        QCOMPARE(r.json().value("msg").toString(), msg);
        if (code == 200) {
            const QJsonObject team = data(r).value("team").toObject();
            QCOMPARE(team.value("name").toString(), QString(50, QChar(0x4e00)));
            QCOMPARE(team.value("member_content_policy").toString(), QStringLiteral("team_only"));
            // The new team has one usable invite code and its owner sees it.
            const QJsonArray invites = data(m_fx->call(plan, "GET", "/api/v1/team/invites")).value("invites").toArray();
            QCOMPARE(invites.size(), 1);
            QCOMPARE(invites.at(0).toObject().value("status").toString(), QStringLiteral("active"));
            QVERIFY(QRegularExpression("^[A-Z0-9]{8}$").match(invites.at(0).toObject().value("code").toString()).hasMatch());
            QCOMPARE(m_fx->code(m_fx->call(plan, "POST", "/api/v1/teams", body)), 409);
        } else {
            QCOMPARE(m_fx->code(m_fx->call(plan, "GET", "/api/v1/team")), 404);
        }
    }

    void policyChangeReachesTheMembersContext()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        m_fx->team(owner, {member});
        QCOMPARE(m_fx->code(m_fx->call(owner, "POST", "/api/v1/team/content-policy",
                                       {{"member_content_policy", "both_visible "}})), 400);
        const auto changed = m_fx->call(owner, "POST", "/api/v1/team/content-policy",
                                        {{"member_content_policy", "team_only"}});
        QCOMPARE(m_fx->code(changed), 200);
        QCOMPARE(data(changed).value("team").toObject().value("member_content_policy").toString(),
                 QStringLiteral("team_only"));
        const QJsonObject context = data(m_fx->call(member, "GET", "/api/v1/subscriptions/current"));
        QCOMPARE(context.value("team_subscription").toObject().value("content_policy").toString(),
                 QStringLiteral("team_only"));
    }

    void joinChecksTheCode_data()
    {
        QTest::addColumn<QJsonObject>("invite");   // options of the invite; empty: none made
        QTest::addColumn<QString>("typed");        // the code sent; empty: the invite's
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("valid") << QJsonObject{} << QString() << 200 << "已成功加入团队";
        QTest::newRow("lower case") << QJsonObject{{"code", "ABCD1234"}} << "abcd1234" << 400 << "邀请码格式不正确";
        QTest::newRow("seven characters") << QJsonObject{} << "ABC1234" << 400 << "邀请码格式不正确";
        QTest::newRow("unknown") << QJsonObject{} << "ZZZZ9999" << 404 << "邀请码无效";
        QTest::newRow("revoked") << QJsonObject{{"revoked", true}} << QString() << 404 << "邀请码无效";
        QTest::newRow("expired") << QJsonObject{{"expires_in_sec", -5}} << QString() << 400 << "邀请码已过期";
        QTest::newRow("not yet expired") << QJsonObject{{"expires_in_sec", 3600}} << QString() << 200
                                         << "已成功加入团队";
        QTest::newRow("used up") << QJsonObject{{"max_uses", 2}, {"use_count", 2}} << QString() << 400
                                 << "邀请码已达到使用上限";
        QTest::newRow("one use left") << QJsonObject{{"max_uses", 2}, {"use_count", 1}} << QString() << 200
                                      << "已成功加入团队";
    }

    void joinChecksTheCode()
    {
        QFETCH(QJsonObject, invite);
        QFETCH(QString, typed);
        QFETCH(int, code);
        QFETCH(QString, msg);
        const Account owner = m_fx->account("owner", "team");
        const Account joiner = m_fx->account("joiner");
        const qint64 teamId = m_fx->team(owner);
        const QString made = m_fx->invite(teamId, invite);
        const QString sent = typed.isEmpty() ? made : typed;

        // Both paths give the same answer; the older one only for a valid form.
        const auto r = m_fx->call(joiner, "POST", "/api/v1/team/invites/accept", {{"code", sent}});
        QCOMPARE(m_fx->code(r), code);
        QCOMPARE(r.json().value("msg").toString(), msg);
        if (code == 200) {
            QCOMPARE(data(r).value("team").toObject().value("id").toInteger(), teamId);
            QCOMPARE(data(m_fx->call(joiner, "GET", "/api/v1/subscriptions/current")).value("account_type").toString(),
                     QStringLiteral("team_member"));
            // The use was counted in the same change.
            const QJsonArray invites = data(m_fx->call(owner, "GET", "/api/v1/team/invites")).value("invites").toArray();
            for (const QJsonValue &i : invites) {
                if (i.toObject().value("code").toString() == made)
                    QCOMPARE(i.toObject().value("use_count").toInt(), invite.value("use_count").toInt() + 1);
            }
            QCOMPARE(m_fx->code(m_fx->call(joiner, "POST", "/api/v1/team/invites/accept", {{"code", made}})), 409);
        } else {
            const Account other = m_fx->account("joiner");
            const auto legacy = m_fx->call(other, "POST", QStringLiteral("/api/v1/team/invites/%1/accept").arg(sent));
            QCOMPARE(m_fx->code(legacy), code);
            QCOMPARE(m_fx->code(m_fx->call(joiner, "GET", "/api/v1/team")), 404);
        }
    }

    void joinRefusalsForTeamsAndFullTeams()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const Account joiner = m_fx->account("joiner");
        const Account plan = m_fx->account("plan", "team");
        const qint64 small = m_fx->team(owner, {member}, QStringLiteral("both_visible"), 2);
        const QString code = m_fx->invite(small);
        QCOMPARE(m_fx->code(m_fx->call(joiner, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 400);
        QCOMPARE(m_fx->code(m_fx->call(member, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 409);
        QCOMPARE(m_fx->code(m_fx->call(plan, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 409);
        QCOMPARE(m_fx->code(m_fx->call(owner, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 409);
    }

    // A code with path characters in the older path's segment never reaches
    // another endpoint and is refused by its form.
    void legacySegmentIsCheckedFirst()
    {
        const Account joiner = m_fx->account("joiner");
        const Account owner = m_fx->account("owner", "team");
        const QString code = m_fx->invite(m_fx->team(owner));
        for (const QString &segment : {code + QStringLiteral("%2F..%2Faccept"), code.toLower(), code + "%3F",
                                       QStringLiteral("%2E%2E")}) {
            const auto r = m_fx->call(joiner, "POST", QStringLiteral("/api/v1/team/invites/%1/accept").arg(segment));
            QVERIFY2(m_fx->code(r) == 400 || m_fx->code(r) == 404, qPrintable(segment));
        }
        QCOMPARE(m_fx->code(m_fx->call(joiner, "GET", "/api/v1/team")), 404);
    }

    // Ten failed joins within ten minutes block the caller, even for a valid
    // code, while other users go on.
    void failedJoinsAreLimitedPerUser()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account guesser = m_fx->account("guesser");
        const Account honest = m_fx->account("honest");
        const QString code = m_fx->invite(m_fx->team(owner));
        for (int i = 0; i < 10; ++i) {
            const QString guess = QStringLiteral("GUESS%1").arg(i, 3, 10, QLatin1Char('0'));
            QCOMPARE(m_fx->code(m_fx->call(guesser, "POST", "/api/v1/team/invites/accept", {{"code", guess}})), 404);
        }
        const auto blocked = m_fx->call(guesser, "POST", "/api/v1/team/invites/accept", {{"code", code}});
        QCOMPARE(m_fx->code(blocked), 429);
        QCOMPARE(m_fx->code(m_fx->call(honest, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 200);
    }
};

TIVRA_TEST_MAIN_CORE(TestTeamEndpoints)
#include "tst_teamendpoints.moc"

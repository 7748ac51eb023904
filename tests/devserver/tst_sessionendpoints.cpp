// The devserver's session and account-context endpoints: login refusals,
// captcha and lock, device slots, renewal, logout, heartbeat, team context.

#include "cloud/SessionTestSupport.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kUser = QStringLiteral("alice@example.com");
const QString kPassword = QStringLiteral("  s3cret pass ");  // blanks are part of it

QJsonObject loginBody(const QString &username, const QString &password, const QString &deviceId,
                      bool allowKick = true)
{
    return QJsonObject{{QStringLiteral("username"), username},   {QStringLiteral("password"), password},
                       {QStringLiteral("product"), QStringLiteral("tivra")},
                       {QStringLiteral("device_id"), deviceId}, {QStringLiteral("platform"), QStringLiteral("Windows")},
                       {QStringLiteral("allow_device_kick"), allowKick}};
}

QJsonObject dataOf(const DevServerProcess::Response &r)
{
    return r.json().value(QStringLiteral("data")).toObject();
}

QList<QPair<QByteArray, QByteArray>> bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toLatin1()}};
}

} // namespace

class TestSessionEndpoints : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;

    DevServerProcess::Response login(const QJsonObject &body, const QByteArray &sid = "sid-1")
    {
        return m_server.request("POST", QStringLiteral("/api/v1/sessions"), toJson(body), {{"Sid", sid}});
    }

    QString loginToken(const QString &deviceId)
    {
        return dataOf(login(loginBody(kUser, kPassword, deviceId))).value(QStringLiteral("token")).toString();
    }

    int renewStatus(const QString &token, QJsonObject *reply = nullptr)
    {
        const auto r = m_server.request("PUT", QStringLiteral("/api/v1/sessions"), "{\n}\n", bearer(token));
        if (reply)
            *reply = r.json();
        return r.status;
    }

private slots:
    void init()
    {
        QVERIFY(startServer(m_server));
        QVERIFY(createAccount(m_server, kUser, kPassword, kUser, QStringLiteral("13800000001")));
    }

    void cleanup() { m_server.stop(); }

    void loginSucceedsByEmailOrMobile()
    {
        for (const QString &name : {kUser, QStringLiteral("ALICE@example.com"), QStringLiteral("13800000001")}) {
            const auto r = login(loginBody(name, kPassword, QStringLiteral("dev-a")));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 200);
            const QJsonObject data = dataOf(r);
            QCOMPARE(data.value(QStringLiteral("token")).toString().split(QLatin1Char('.')).size(), 3);
            QVERIFY(data.value(QStringLiteral("user_id")).toInt() > 0);
            QCOMPARE(data.value(QStringLiteral("email")).toString(), kUser);
            QCOMPARE(data.value(QStringLiteral("mobile")).toString(), QStringLiteral("13800000001"));
        }
    }

    void loginRefusalsAreHttp200_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QJsonObject badProduct = loginBody(kUser, kPassword, QStringLiteral("d"));
        badProduct.insert(QStringLiteral("product"), QStringLiteral("other"));
        QTest::newRow("product") << badProduct << 400 << QStringLiteral("产品标识无效");
        QTest::newRow("trimmed password") << loginBody(kUser, kPassword.trimmed(), QStringLiteral("d")) << 400
                                          << QStringLiteral("用户名或密码错误");
        QTest::newRow("unknown account") << loginBody(QStringLiteral("nobody@example.com"), kPassword,
                                                      QStringLiteral("d"))
                                         << 400 << QStringLiteral("用户名或密码错误");
    }

    void loginRefusalsAreHttp200()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, code);
        QFETCH(QString, msg);
        const auto r = login(body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), code);
        QCOMPARE(r.json().value(QStringLiteral("msg")).toString(), msg);
    }

    void captchaAfterThreeFailuresThenLock()
    {
        const QJsonObject wrong = loginBody(kUser, QStringLiteral("wrong"), QStringLiteral("d"));
        for (int i = 1; i <= 3; ++i) {
            const auto r = login(wrong);
            QCOMPARE(dataOf(r).value(QStringLiteral("need_captcha")).toBool(), i >= 3);
        }
        // Without a captcha the right password is not even tried.
        auto r = login(loginBody(kUser, kPassword, QStringLiteral("d")));
        QCOMPARE(r.json().value(QStringLiteral("msg")).toString(), QStringLiteral("请输入图形验证码"));
        QVERIFY(dataOf(r).value(QStringLiteral("need_captcha")).toBool());

        // A captcha drawn for this Sid; a wrong answer consumes it.
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/common/captcha?h=40&id=login&r=1&w=120"), {},
                                  {{"Sid", "sid-1"}, {"Accept", "image/*"}})
                     .status,
                 200);
        const QString answer = lastCaptchaAnswer(m_server, QStringLiteral("login:sid-1"));
        QCOMPARE(answer.size(), 4);
        QJsonObject withCaptcha = loginBody(kUser, kPassword, QStringLiteral("d"));
        withCaptcha.insert(QStringLiteral("captcha_id"), QStringLiteral("login"));
        withCaptcha.insert(QStringLiteral("captcha"), answer == QLatin1String("0000") ? QStringLiteral("1111")
                                                                                       : QStringLiteral("0000"));
        r = login(withCaptcha);
        QCOMPARE(r.json().value(QStringLiteral("msg")).toString(), QStringLiteral("图形验证码错误"));
        withCaptcha.insert(QStringLiteral("captcha"), answer);
        QCOMPARE(login(withCaptcha).json().value(QStringLiteral("msg")).toString(), QStringLiteral("图形验证码错误"));

        // Two more wrong passwords (with fresh captchas) reach the lock.
        for (int i = 0; i < 2; ++i) {
            m_server.request("GET", QStringLiteral("/api/common/captcha?id=login"), {}, {{"Sid", "sid-1"}});
            QJsonObject attempt = wrong;
            attempt.insert(QStringLiteral("captcha_id"), QStringLiteral("login"));
            attempt.insert(QStringLiteral("captcha"), lastCaptchaAnswer(m_server, QStringLiteral("login:sid-1")));
            r = login(attempt);
        }
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 423);
        // Locked: the right password is refused too, from any captcha session.
        r = login(loginBody(kUser, kPassword, QStringLiteral("d")), "sid-2");
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 423);
        QVERIFY(r.json().value(QStringLiteral("msg")).toString().contains(QStringLiteral("锁定")));

        // After the lock time the account opens again.
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("advance_sec"), 16 * 60}}));
        r = login(loginBody(kUser, kPassword, QStringLiteral("d")), "sid-2");
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 200);
    }

    void disabledAccountIsRefused()
    {
        QVERIFY(postTest(m_server, QStringLiteral("/__test/accounts/state"),
                         QJsonObject{{QStringLiteral("username"), kUser}, {QStringLiteral("disabled"), true}}));
        const auto r = login(loginBody(kUser, kPassword, QStringLiteral("d")));
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 403);
        QVERIFY(r.json().value(QStringLiteral("msg")).toString().contains(QStringLiteral("禁用")));
    }

    void deviceSlots()
    {
        const QString tokenA = loginToken(QStringLiteral("dev-a"));
        const QString tokenB = loginToken(QStringLiteral("dev-b"));
        QCOMPARE(renewStatus(tokenB), 200);  // B is now the more recently used one

        // A third device that may not take a slot is refused.
        auto r = login(loginBody(kUser, kPassword, QStringLiteral("dev-c"), false));
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 403);
        QVERIFY(dataOf(r).value(QStringLiteral("device_limit_exceeded")).toBool());
        QVERIFY(r.json().value(QStringLiteral("msg")).toString().contains(QStringLiteral("绑定")));

        // Allowed, it takes the least recently used slot: A is kicked, B stays.
        const QString tokenC = loginToken(QStringLiteral("dev-c"));
        QVERIFY(!tokenC.isEmpty());
        QJsonObject reply;
        QCOMPARE(renewStatus(tokenA, &reply), 401);
        QVERIFY(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("device_kicked")).toBool());
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/v1/subscriptions/current"), {}, bearer(tokenB)).status,
                 200);

        // A new login of the same device replaces its session without a kick.
        const QString tokenC2 = loginToken(QStringLiteral("dev-c"));
        QCOMPARE(renewStatus(tokenC, &reply), 401);
        QVERIFY(!reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("device_kicked")).toBool());
        QCOMPARE(reply.value(QStringLiteral("msg")).toString(), QStringLiteral("Token无效"));
        QCOMPARE(renewStatus(tokenC2), 200);
    }

    void renewalIssuesNewTokenAndKeepsTheOldOneBriefly()
    {
        const QString token = loginToken(QStringLiteral("dev-a"));
        QJsonObject reply;
        QCOMPARE(renewStatus(token, &reply), 200);
        const QString renewed = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
        QVERIFY(!renewed.isEmpty());
        QVERIFY(renewed != token);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/v1/subscriptions/current"), {}, bearer(token)).status,
                 200);
        QCOMPARE(renewStatus(QString(), &reply), 401);
        QCOMPARE(reply.value(QStringLiteral("msg")).toString(), QStringLiteral("缺少访问令牌"));
    }

    void logoutEndsTheSession()
    {
        const QString token = loginToken(QStringLiteral("dev-a"));
        const auto r = m_server.request("DELETE", QStringLiteral("/api/v1/sessions"),
                                        "{\n    \"device_id\": \"something-else\"\n}\n", bearer(token));
        QCOMPARE(r.status, 200);
        QCOMPARE(renewStatus(token), 401);
    }

    void heartbeatRecordsActivity()
    {
        const QString token = loginToken(QStringLiteral("dev-a"));
        const auto r = m_server.request("POST", QStringLiteral("/api/v1/sessions/heartbeat"), "{}", bearer(token));
        QCOMPARE(r.status, 200);
        QCOMPARE(dataOf(r).value(QStringLiteral("date")).toString(), QDate::currentDate().toString(Qt::ISODate));
        const QJsonArray rows = m_server.request("GET", QStringLiteral("/__test/activity?username=") + kUser)
                                    .json()
                                    .value(QStringLiteral("data"))
                                    .toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("device_id")).toString(), QStringLiteral("dev-a"));
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/v1/sessions/heartbeat"), "{}").status, 401);
    }

    void accountContextFollowsTeamState()
    {
        QVERIFY(createAccount(m_server, QStringLiteral("bob@example.com"), kPassword));
        QVERIFY(createAccount(m_server, QStringLiteral("plan@example.com"), kPassword));
        const QString alice = loginToken(QStringLiteral("dev-a"));
        const QString bob = issueToken(m_server, QStringLiteral("bob@example.com"), kPassword, QStringLiteral("d"));
        const QString planned = issueToken(m_server, QStringLiteral("plan@example.com"), kPassword, QStringLiteral("d"));
        auto context = [this](const QString &token) {
            const auto r = m_server.request("GET", QStringLiteral("/api/v1/subscriptions/current"), {}, bearer(token));
            return r.status == 200 ? dataOf(r) : QJsonObject{{QStringLiteral("status"), r.status}};
        };

        QJsonObject c = context(alice);
        QCOMPARE(c.value(QStringLiteral("account_type")).toString(), QStringLiteral("personal"));
        QCOMPARE(c.value(QStringLiteral("team_id")).toInt(), 0);
        QVERIFY(c.value(QStringLiteral("team_subscription")).isNull());

        QVERIFY(postTest(m_server, QStringLiteral("/__test/accounts/state"),
                         QJsonObject{{QStringLiteral("username"), QStringLiteral("plan@example.com")},
                                     {QStringLiteral("plan"), QStringLiteral("team")}}));
        c = context(planned);
        QCOMPARE(c.value(QStringLiteral("account_type")).toString(), QStringLiteral("team_owner"));
        QCOMPARE(c.value(QStringLiteral("team_id")).toInt(), 0);

        QVERIFY(postTest(m_server, QStringLiteral("/__test/teams"),
                         QJsonObject{{QStringLiteral("owner"), kUser},
                                     {QStringLiteral("name"), QStringLiteral("演示团队")},
                                     {QStringLiteral("policy"), QStringLiteral("team_only")},
                                     {QStringLiteral("members"), QJsonArray{QStringLiteral("bob@example.com")}}}));
        c = context(alice);
        QCOMPARE(c.value(QStringLiteral("account_type")).toString(), QStringLiteral("team_owner"));
        QVERIFY(c.value(QStringLiteral("team_id")).toInt() > 0);
        QCOMPARE(c.value(QStringLiteral("team_name")).toString(), QStringLiteral("演示团队"));
        c = context(bob);
        QCOMPARE(c.value(QStringLiteral("account_type")).toString(), QStringLiteral("team_member"));
        const QJsonObject sub = c.value(QStringLiteral("team_subscription")).toObject();
        QCOMPARE(sub.value(QStringLiteral("content_policy")).toString(), QStringLiteral("team_only"));
        QCOMPARE(sub.value(QStringLiteral("role")).toString(), QStringLiteral("member"));

        QCOMPARE(context(QStringLiteral("a.b.c")).value(QStringLiteral("status")).toInt(), 401);
    }

    void passwordsNeverReachTheLog()
    {
        login(loginBody(kUser, kPassword, QStringLiteral("d")));
        const QByteArray log = QJsonDocument(m_server.requestLog()).toJson();
        QVERIFY(!log.contains(kPassword.toUtf8()));
    }
};

TIVRA_TEST_MAIN_CORE(TestSessionEndpoints)
#include "tst_sessionendpoints.moc"

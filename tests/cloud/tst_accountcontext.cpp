// CloudService account context: parsing, the refresh and its duplicate,
// failures, the 30 s time-out and replies that arrive too late.

#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "support/SignalWait.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTimer>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kOwner = QStringLiteral("owner@example.com");
const QString kMember = QStringLiteral("member@example.com");
const QString kPassword = QStringLiteral("password-1");
const QString kContextPath = QStringLiteral("/api/v1/subscriptions/current");

} // namespace

class TestAccountContext : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    CloudService *m_service = nullptr;

    QTimer *timeoutTimer() { return m_service->findChild<QTimer *>(QStringLiteral("accountContextTimeoutTimer")); }

    bool loginAndWait(const QString &user)
    {
        return tivra::test::session::loginAndWait(m_service, user, kPassword, false);
    }

    void delayContext(int ms)
    {
        QVERIFY(m_server.injectFault(kContextPath, QStringLiteral("delay"), QJsonObject{{QStringLiteral("delay_ms"), ms}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        QVERIFY(createAccount(m_server, kOwner, kPassword, kOwner));
        QVERIFY(createAccount(m_server, kMember, kPassword, kMember));
        QVERIFY(postTest(m_server, QStringLiteral("/__test/teams"),
                         QJsonObject{{QStringLiteral("owner"), kOwner},
                                     {QStringLiteral("name"), QStringLiteral("  客服一组 ")},
                                     {QStringLiteral("policy"), QStringLiteral("team_only")},
                                     {QStringLiteral("members"), QJsonArray{kMember}}}));
        useServer(m_server);
    }

    void init()
    {
        clearCloudSettings();
        m_service = freshService(m_server);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void parse_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("teamId");
        QTest::addColumn<QString>("teamName");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("teamOnlyMember");
        const QJsonObject sub{{QStringLiteral("content_policy"), QStringLiteral("team_only")},
                              {QStringLiteral("team_name"), QStringLiteral(" 备用名 ")}};
        QTest::newRow("empty data") << QJsonObject() << QString() << 0 << QString() << "both_visible" << false;
        QTest::newRow("member, team only")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("team_member")},
                           {QStringLiteral("team_id"), 12},
                           {QStringLiteral("team_name"), QStringLiteral("  一组  ")},
                           {QStringLiteral("team_subscription"), sub}}
            << "team_member" << 12 << "一组" << "team_only" << true;
        QTest::newRow("empty name taken from the subscription")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("team_member")},
                           {QStringLiteral("team_id"), 12},
                           {QStringLiteral("team_name"), QString()},
                           {QStringLiteral("team_subscription"), sub}}
            << "team_member" << 12 << "备用名" << "team_only" << true;
        QTest::newRow("null subscription")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("team_member")},
                           {QStringLiteral("team_id"), 12},
                           {QStringLiteral("team_subscription"), QJsonValue::Null}}
            << "team_member" << 12 << QString() << "both_visible" << false;
        QTest::newRow("policy in other case")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("team_member")},
                           {QStringLiteral("team_subscription"),
                            QJsonObject{{QStringLiteral("content_policy"), QStringLiteral("Team_Only")}}}}
            << "team_member" << 0 << QString() << "both_visible" << false;
        QTest::newRow("owner, team only")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("team_owner")},
                           {QStringLiteral("team_id"), 3},
                           {QStringLiteral("team_subscription"), sub}}
            << "team_owner" << 3 << "备用名" << "team_only" << false;
        QTest::newRow("team id not a number")
            << QJsonObject{{QStringLiteral("account_type"), QStringLiteral("personal")},
                           {QStringLiteral("team_id"), QStringLiteral("12")}}
            << "personal" << 0 << QString() << "both_visible" << false;
    }

    void parse()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, type);
        QFETCH(int, teamId);
        QFETCH(QString, teamName);
        QFETCH(QString, policy);
        QFETCH(bool, teamOnlyMember);
        QVERIFY(!m_service->isAccountContextLoaded());
        m_service->parseAccountContext(data);
        QVERIFY(m_service->isAccountContextLoaded());
        const AccountContext c = m_service->accountContext();
        QCOMPARE(c.accountType, type);
        QCOMPARE(c.teamId, teamId);
        QCOMPARE(c.teamName, teamName);
        QCOMPARE(c.contentPolicy, policy);
        QCOMPARE(m_service->isTeamOnlyMember(), teamOnlyMember);
    }

    void refreshWithoutSessionDoesNothing()
    {
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        QSignalSpy failed(m_service, &CloudService::accountContextRefreshFailed);
        m_service->refreshAccountContext();
        QTest::qWait(200);
        QCOMPARE(updated.size() + failed.size(), 0);
        QVERIFY(requestsTo(m_server, "GET", kContextPath).isEmpty());
    }

    void loginBringsTheTeamContext()
    {
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        QVERIFY(loginAndWait(kMember));
        const AccountContext fromSignal = qvariant_cast<AccountContext>(ready.first().at(1));
        const AccountContext c = m_service->accountContext();
        QCOMPARE(fromSignal, c);
        QCOMPARE(c.accountType, QStringLiteral("team_member"));
        QVERIFY(c.teamId > 0);
        QCOMPARE(c.teamName, QStringLiteral("客服一组"));
        QVERIFY(m_service->isTeamOnlyMember());

        // A second refresh while one is out sends nothing more.
        m_server.clearRequestLog();
        delayContext(300);
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        m_service->refreshAccountContext();
        m_service->refreshAccountContext();
        QVERIFY(updated.wait(10000));
        QTest::qWait(200);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(requestsTo(m_server, "GET", kContextPath).size(), 1);
    }

    void failingCodeWithHttp200IsARefreshFailure()
    {
        QVERIFY(loginAndWait(kOwner));
        QVERIFY(m_server.injectFault(
            kContextPath, QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 200},
                        {QStringLiteral("body"),
                         QJsonObject{{QStringLiteral("code"), 500},
                                     {QStringLiteral("msg"), QStringLiteral("内部错误")},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("account_type"),
                                                                           QStringLiteral("team_owner")},
                                                                          {QStringLiteral("team_id"), 99}}}}}}));
        // A failing business code carries no context: the old one stays and
        // the refresh fails with the server's text.
        const AccountContext before = m_service->accountContext();
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        QSignalSpy failed(m_service, &CloudService::accountContextRefreshFailed);
        m_service->refreshAccountContext();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("内部错误"));
        QCOMPARE(updated.size(), 0);
        QVERIFY(m_service->accountContext() == before);
    }

    void failureFailsTheWaitingLogin()
    {
        QVERIFY(m_server.injectFault(kContextPath, QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 503}}));
        QSignalSpy success(m_service, &CloudService::loginSuccess);
        QSignalSpy sessionFailed(m_service, &CloudService::sessionFailed);
        QSignalSpy refreshFailed(m_service, &CloudService::accountContextRefreshFailed);
        m_service->login(kOwner, kPassword, false);
        QVERIFY(refreshFailed.wait(10000));
        QCOMPARE(success.size(), 1);
        QCOMPARE(sessionFailed.size(), 1);
        QCOMPARE(sessionFailed.first().first(), refreshFailed.first().first());
        QVERIFY(!refreshFailed.first().first().toString().isEmpty());
        // The token stays in force; the previous context is untouched.
        QVERIFY(m_service->isLoggedIn());
        QVERIFY(!m_service->isAccountContextLoaded());

        // A later failure has no waiting login to fail.
        QVERIFY(m_server.injectFault(kContextPath, QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 500}}));
        m_service->refreshAccountContext();
        QVERIFY(refreshFailed.wait(10000));
        QCOMPARE(sessionFailed.size(), 1);
    }

    void timeoutFailsTheLoginAndALateReplyStillCounts()
    {
        delayContext(1500);
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        QSignalSpy sessionFailed(m_service, &CloudService::sessionFailed);
        QSignalSpy refreshFailed(m_service, &CloudService::accountContextRefreshFailed);
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        connect(m_service, &CloudService::loginSuccess, this, [this] { timeoutTimer()->setInterval(300); });
        QVERIFY(timeoutTimer()->interval() == 30000);
        m_service->login(kMember, kPassword, false);
        QVERIFY(refreshFailed.wait(10000));
        QCOMPARE(sessionFailed.size(), 1);
        QCOMPARE(updated.size(), 0);

        // The late reply still brings the context, but the login stays failed.
        QVERIFY(tivra::test::waitForSignals(updated));
        QCOMPARE(m_service->accountContext().accountType, QStringLiteral("team_member"));
        QCOMPARE(ready.size(), 0);
        QCOMPARE(sessionFailed.size(), 1);
    }

    void refreshAfterAChangeReportsOnlyAFreshRequest()
    {
        // A request running when the team changed may carry the state from
        // before: its answer is not reported, a new request follows it, and
        // only that one's context arrives.
        QVERIFY(loginAndWait(kOwner));
        // Faults are taken in order, one request each: the running request
        // is held, the fresh one gets the changed state. Both are in place
        // before the first request leaves, so no round trip to the server
        // stands between the running request and the change.
        delayContext(2500);
        QVERIFY(m_server.injectFault(
            kContextPath, QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 200},
                        {QStringLiteral("body"),
                         QJsonObject{{QStringLiteral("code"), 200},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("account_type"),
                                                                           QStringLiteral("after_change")}}}}}}));
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        m_service->refreshAccountContext();
        QTRY_COMPARE(requestsTo(m_server, "GET", kContextPath).size(), 2);  // the login's and this one
        QCOMPARE(updated.size(), 0);   // still held by the server
        m_service->refreshAccountContextAfterChange();
        QVERIFY(tivra::test::waitForSignals(updated, 1, 10000));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_service->accountContext().accountType, QStringLiteral("after_change"));
        QCOMPARE(requestsTo(m_server, "GET", kContextPath).size(), 3);
    }

    void replyOfAnOlderRequestIsDropped()
    {
        QVERIFY(loginAndWait(kOwner));
        timeoutTimer()->setInterval(200);
        // The first request times out; a second one is sent; the first
        // request's late reply must not count, only the second's.
        delayContext(1200);
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        QSignalSpy refreshFailed(m_service, &CloudService::accountContextRefreshFailed);
        m_service->refreshAccountContext();
        QVERIFY(refreshFailed.wait(5000));
        QVERIFY(m_server.injectFault(
            kContextPath, QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 200},
                        {QStringLiteral("body"),
                         QJsonObject{{QStringLiteral("code"), 200},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("account_type"),
                                                                           QStringLiteral("second")}}}}}}));
        m_service->refreshAccountContext();
        QVERIFY(updated.wait(5000));
        QTest::qWait(1500);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_service->accountContext().accountType, QStringLiteral("second"));
    }

    void replyForAnotherUserChangesNothing()
    {
        QVERIFY(loginAndWait(kOwner));
        delayContext(500);
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        QSignalSpy failed(m_service, &CloudService::accountContextRefreshFailed);
        m_service->refreshAccountContext();
        m_service->logout();
        QTest::qWait(1000);
        QCOMPARE(updated.size() + failed.size(), 0);
        QVERIFY(!m_service->isAccountContextLoaded());
        QCOMPARE(m_service->accountContext(), AccountContext());
        QVERIFY(!timeoutTimer()->isActive());
    }

    void newLoginDropsTheRunningRefresh()
    {
        QVERIFY(loginAndWait(kOwner));
        delayContext(800);
        m_service->refreshAccountContext();
        // A new login: the running refresh is forgotten, its own one completes it.
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        QSignalSpy updated(m_service, &CloudService::accountContextUpdated);
        m_service->login(kMember, kPassword, false);
        QVERIFY(ready.wait(10000));
        QTest::qWait(1000);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_service->accountContext().accountType, QStringLiteral("team_member"));
    }
};

TIVRA_TEST_MAIN_CORE(TestAccountContext)
#include "tst_accountcontext.moc"

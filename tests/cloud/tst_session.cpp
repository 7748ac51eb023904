// CloudService keeping a session alive and ending it: renewal timing and
// failures, the daily heartbeat slot, expiry and take-over, logout.

#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "core/DeviceIdManager.h"
#include "core/LocalSecret.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTimeZone>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kUser = QStringLiteral("renew@example.com");
const QString kPassword = QStringLiteral("password-1");
constexpr qint64 kHour = 3600000;
constexpr qint64 kMinute = 60000;
constexpr qint64 kDay = 86400000;

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    CloudService *m_service = nullptr;

    QTimer *renewalTimer() { return m_service->findChild<QTimer *>(QStringLiteral("sessionRefreshTimer")); }
    QTimer *heartbeatTimer() { return m_service->findChild<QTimer *>(QStringLiteral("activityHeartbeatTimer")); }

    bool loginAndWait()
    {
        return tivra::test::session::loginAndWait(m_service, kUser, kPassword, true);
    }

    void failRenewals(int count)
    {
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/sessions"), QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("method"), QStringLiteral("PUT")},
                                                 {QStringLiteral("status"), 503},
                                                 {QStringLiteral("count"), count}}));
    }

    // Sends one renewal and waits until its reply was handled.
    void renewNow()
    {
        const int before = requestsTo(m_server, "PUT", QStringLiteral("/api/v1/sessions")).size();
        m_service->requestSessionRefresh();
        QTRY_COMPARE(requestsTo(m_server, "PUT", QStringLiteral("/api/v1/sessions")).size(), before + 1);
        QTest::qWait(200);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        QVERIFY(createAccount(m_server, kUser, kPassword, kUser));
        useServer(m_server);
    }

    void init()
    {
        clearCloudSettings();
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("token_ttl_sec"), 7 * 24 * 3600}}));
        m_service = freshService(m_server);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void renewalDelay_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("two hours") << 2 * kHour << 0 << 5400000LL;
        QTest::newRow("twenty minutes: at least a minute") << 20 * kMinute << 0 << 60000LL;
        QTest::newRow("thirty days: at most seven") << 30 * kDay << 0 << 604800000LL;
        QTest::newRow("no expiry") << qint64(-1) << 0 << 86400000LL;
        QTest::newRow("no expiry after failures") << qint64(-1) << 5 << 86400000LL;
        QTest::newRow("first failure") << 2 * kHour << 1 << 60000LL;
        QTest::newRow("second failure") << 2 * kHour << 2 << 60000LL;
        QTest::newRow("third failure: stop") << 2 * kHour << 3 << -1LL;
        QTest::newRow("expired: stop") << qint64(0) << 0 << -1LL;
    }

    void renewalDelay()
    {
        QFETCH(qint64, remaining);
        QFETCH(int, failures);
        QFETCH(qint64, delay);
        const qint64 now = 1700000000000LL;
        const qint64 exp = remaining < 0 ? 0 : now + remaining;
        QCOMPARE(CloudService::sessionRefreshDelayMs(exp, now, failures), delay);
    }

    void dailySlot()
    {
        QCOMPARE(CloudService::dailySlotOffsetMs(QStringLiteral("abc")), 18032319);
        for (const QString &text : {QString(), QStringLiteral("disk_X:2026-01-01"), QStringLiteral("中文")}) {
            const int offset = CloudService::dailySlotOffsetMs(text);
            QVERIFY(offset >= 0 && offset < 86400000);
            QCOMPARE(CloudService::dailySlotOffsetMs(text), offset);
        }
    }

    void heartbeatDelay()
    {
        const QString device = QStringLiteral("disk_TEST");
        const QTimeZone utc = QTimeZone::utc();
        const QDate day(2026, 3, 10);
        const QDateTime midnight(day, QTime(0, 0), utc);
        const qint64 todaySlot = CloudService::dailySlotOffsetMs(device + QStringLiteral(":2026-03-10"));
        const qint64 tomorrowSlot = CloudService::dailySlotOffsetMs(device + QStringLiteral(":2026-03-11"));

        // Before today's slot, nothing reported yet: the slot itself.
        QDateTime now = midnight.addMSecs(todaySlot - 5000);
        QCOMPARE(CloudService::activityHeartbeatDelayMs(device, QString(), now), 5000LL);
        // Reported today: tomorrow's slot.
        QCOMPARE(CloudService::activityHeartbeatDelayMs(device, QStringLiteral("2026-03-10"), now),
                 kDay + tomorrowSlot - (todaySlot - 5000));
        // A report of an earlier day does not count.
        QCOMPARE(CloudService::activityHeartbeatDelayMs(device, QStringLiteral("2026-03-09"), now), 5000LL);
        // Never sooner than a second.
        now = midnight.addMSecs(todaySlot - 10);
        QCOMPARE(CloudService::activityHeartbeatDelayMs(device, QString(), now), 1000LL);
        // Today's slot passed without a report: within one to 31 minutes, the
        // same for the device all day.
        now = midnight.addMSecs(todaySlot + 1);
        const qint64 late = CloudService::activityHeartbeatDelayMs(device, QString(), now);
        QVERIFY(late >= 60000 && late <= 1860000);
        QCOMPARE(CloudService::activityHeartbeatDelayMs(device, QString(), now.addSecs(600)), late);
        QCOMPARE(late, CloudService::dailySlotOffsetMs(device + QStringLiteral(":late:2026-03-10")) % 1800000 + 60000);
    }

    void renewalFollowsTheTokenAndItsFailures()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("token_ttl_sec"), 2 * 3600}}));
        QVERIFY(loginAndWait());
        QVERIFY(renewalTimer()->isActive());
        QVERIFY(qAbs(renewalTimer()->interval() - 5400000) < 5000);

        // Failures: retry after a minute, twice; then no timer.
        const QString token = m_service->currentUser().token;
        failRenewals(3);
        renewNow();
        QCOMPARE(renewalTimer()->interval(), 60000);
        QVERIFY(renewalTimer()->isActive());
        renewNow();
        QCOMPARE(renewalTimer()->interval(), 60000);
        renewNow();
        QVERIFY(!renewalTimer()->isActive());
        QCOMPARE(m_service->currentUser().token, token);
        QVERIFY(m_service->isLoggedIn());

        // A direct renewal still works and resets the count.
        renewNow();
        QVERIFY(m_service->currentUser().token != token);
        QCOMPARE(ApiManager::instance()->authToken(), m_service->currentUser().token);
        QVERIFY(qAbs(renewalTimer()->interval() - 5400000) < 5000);
        QCOMPARE(decryptLocalSecret(m_service->settings()->value(QStringLiteral("cloud/token")).toString(),
                                    localSecretFormat()),
                 m_service->currentUser().token);
    }

    void renewalWithoutTokenIsAFailure()
    {
        QVERIFY(loginAndWait());
        QVERIFY(m_server.injectFault(
            QStringLiteral("/api/v1/sessions"), QStringLiteral("status"),
            QJsonObject{{QStringLiteral("method"), QStringLiteral("PUT")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), QJsonObject{{QStringLiteral("code"), 1},
                                                             {QStringLiteral("msg"), QStringLiteral("ok")},
                                                             {QStringLiteral("data"),
                                                              QJsonObject{{QStringLiteral("token"), QString()}}}}}}));
        const QString token = m_service->currentUser().token;
        renewNow();
        QCOMPARE(renewalTimer()->interval(), 60000);
        QCOMPARE(m_service->currentUser().token, token);
    }

    void heartbeatReportsOncePerDay()
    {
        QVERIFY(loginAndWait());
        QVERIFY(heartbeatTimer()->isActive());
        const QString key = m_service->activityHeartbeatKey();
        QCOMPARE(key, QStringLiteral("cloud/activity_heartbeat_date_%1").arg(m_service->currentUser().userId));

        // A failure retries in an hour.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/sessions/heartbeat"), QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 500}}));
        m_service->requestActivityHeartbeat();
        QTRY_COMPARE(heartbeatTimer()->interval(), 3600000);
        QVERIFY(!m_service->settings()->contains(key));

        // Success: today is stored and the next report aims at tomorrow.
        m_service->requestActivityHeartbeat();
        QTRY_COMPARE(m_service->settings()->value(key).toString(), QDate::currentDate().toString(Qt::ISODate));
        const qint64 toMidnight = QDateTime::currentDateTime().msecsTo(QDate::currentDate().addDays(1).startOfDay());
        QVERIFY(heartbeatTimer()->isActive());
        QVERIFY(heartbeatTimer()->interval() >= toMidnight - 5000);
        const QJsonArray rows = m_server.request("GET", QStringLiteral("/__test/activity?username=") + kUser)
                                    .json()
                                    .value(QStringLiteral("data"))
                                    .toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("device_id")).toString(),
                 DeviceIdManager::instance()->deviceId());
    }

    void rejectedTokenExpiresTheSessionOnce()
    {
        QVERIFY(loginAndWait());
        const QString deviceId = DeviceIdManager::instance()->deviceId();
        QVERIFY(postTest(m_server, QStringLiteral("/__test/sessions/revoke"),
                         QJsonObject{{QStringLiteral("username"), kUser}, {QStringLiteral("device_id"), deviceId}}));
        QSignalSpy expired(m_service, &CloudService::loginExpired);
        // Two requests are refused; the session ends once.
        m_service->refreshAccountContext();
        m_service->requestActivityHeartbeat();
        QVERIFY(expired.wait(10000));
        QTest::qWait(500);
        QCOMPARE(expired.size(), 1);
        QCOMPARE(expired.first().first().toString(), QString());

        QVERIFY(!m_service->isLoggedIn());
        QVERIFY(m_service->currentUser().userId > 0);  // who it was stays known
        QVERIFY(ApiManager::instance()->authToken().isEmpty());
        QVERIFY(!m_service->settings()->contains(QStringLiteral("cloud/token")));
        QVERIFY(!renewalTimer()->isActive());
        QVERIFY(!heartbeatTimer()->isActive());
        // The remembered password stays: an automatic login may follow.
        QVERIFY(m_service->canAutoLogin());
    }

    void takeOverByAnotherDevice()
    {
        QVERIFY(loginAndWait());
        // Another machine signs in with the same account and takes this one's slot.
        QVERIFY(!issueToken(m_server, kUser, kPassword, QStringLiteral("other-1")).isEmpty());
        QVERIFY(postTest(m_server, QStringLiteral("/__test/sessions/kick"),
                         QJsonObject{{QStringLiteral("username"), kUser},
                                     {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}}));
        QSignalSpy expired(m_service, &CloudService::loginExpired);
        m_service->requestSessionRefresh();
        QVERIFY(expired.wait(10000));
        QCOMPARE(expired.size(), 1);
        QVERIFY(expired.first().first().toString().contains(QStringLiteral("其他电脑")));
        // No automatic login back: the machines would take the account from
        // each other for ever. The remembered password itself stays.
        QVERIFY(m_service->hasSavedCredentials());
        QVERIFY(!m_service->canAutoLogin());
        QVERIFY(!m_service->tryAutoLoginOnce());

        // Signing in by hand clears that.
        QVERIFY(loginAndWait());
        QVERIFY(m_service->canAutoLogin());
    }

    void kickWithoutTextUsesTheDefault()
    {
        QVERIFY(loginAndWait());
        QSignalSpy expired(m_service, &CloudService::loginExpired);
        emit ApiManager::instance()->deviceKickedByOther(QString());
        emit ApiManager::instance()->authenticationExpired();
        emit ApiManager::instance()->authenticationExpired();
        QVERIFY(expired.wait(2000));
        QTest::qWait(100);
        QCOMPARE(expired.size(), 1);
        QCOMPARE(expired.first().first().toString(), QStringLiteral("您的账号已在其他电脑登录，本机将退出登录。"));
    }

    void logoutClearsTheSessionAndSilencesExpiry()
    {
        QVERIFY(loginAndWait());
        const QString heartbeatKey = m_service->activityHeartbeatKey();
        m_service->settings()->setValue(heartbeatKey, QStringLiteral("2020-01-01"));
        QSignalSpy expired(m_service, &CloudService::loginExpired);
        m_service->logout();
        QVERIFY(!m_service->isLoggedIn());
        QCOMPARE(m_service->currentUser().userId, 0);
        QVERIFY(!m_service->isAccountContextLoaded());
        QVERIFY(!renewalTimer()->isActive());
        QVERIFY(!heartbeatTimer()->isActive());
        QSettings *s = m_service->settings();
        for (const char *gone : {"cloud/token", "cloud/token_format", "cloud/token_expires_at", "cloud/user_id",
                                 "cloud/user_name", "cloud/user_email", "cloud/password"})
            QVERIFY2(!s->contains(QLatin1String(gone)), gone);
        QCOMPARE(s->value(QStringLiteral("cloud/remember")).toBool(), false);
        QCOMPARE(s->value(QStringLiteral("cloud/login_name")).toString(), kUser);
        QVERIFY(s->contains(QStringLiteral("cloud/password_format")));
        QCOMPARE(s->value(heartbeatKey).toString(), QStringLiteral("2020-01-01"));

        // The DELETE carries the device id; the server ends the session.
        QTRY_COMPARE(requestsTo(m_server, "DELETE", QStringLiteral("/api/v1/sessions")).size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requestsTo(m_server, "DELETE", QStringLiteral("/api/v1/sessions"))
                                                             .first()
                                                             .toObject()
                                                             .value(QStringLiteral("body"))
                                                             .toString()
                                                             .toUtf8())
                                     .object();
        QCOMPARE(body.value(QStringLiteral("device_id")).toString(), DeviceIdManager::instance()->deviceId());

        emit ApiManager::instance()->authenticationExpired();
        QTest::qWait(100);
        QCOMPARE(expired.size(), 0);
    }
};

TIVRA_TEST_MAIN_CORE(TestSession)
#include "tst_session.moc"

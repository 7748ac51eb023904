// The post-login preparation: the signed-in user's database is attached
// (kept for the same user, reopened for another), the categories are read
// into the shared list, and exactly one of prepared or failed follows.

#include "TeamsTestSupport.h"
#include "cloud/AuthFlowCoordinator.h"
#include "cloud/CloudService.h"
#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QSqlQuery>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;

class TestAuthFlow : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;

    CloudService *cloud() const { return CloudService::instance(); }
    DatabaseManager *db() const { return DatabaseManager::instance(); }

    bool login(const Account &account)
    {
        return tivra::test::session::loginAndWait(cloud(), account.name, kPassword, false);
    }

    struct Run {
        QStringList messages;
        int prepared = 0;
        QStringList failures;
    };

    Run prepare()
    {
        AuthFlowCoordinator coordinator;
        Run run;
        connect(&coordinator, &AuthFlowCoordinator::preparingMessage, this, [&run](const QString &m) { run.messages << m; });
        connect(&coordinator, &AuthFlowCoordinator::prepared, this, [&run] { ++run.prepared; });
        connect(&coordinator, &AuthFlowCoordinator::failed, this, [&run](const QString &e) { run.failures << e; });
        coordinator.prepareAfterLogin();
        return run;
    }

    // A table that lives only on the connection it was made on.
    bool markConnection()
    {
        return QSqlQuery(db()->database()).exec(QStringLiteral("CREATE TEMP TABLE connection_mark (x)"));
    }
    bool connectionMarked()
    {
        QSqlQuery q(db()->database());
        return q.exec(QStringLiteral("SELECT COUNT(1) FROM temp.connection_mark"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("authflow-test-device"));
        m_fx = new Fixture(m_server);
    }

    void cleanupTestCase() { delete m_fx; }

    void init() { preloadedCategories.clear(); }

    void freshUserGetsAnEmptyList()
    {
        const Account user = m_fx->account("fresh");
        QVERIFY(login(user));
        preloadedCategories.append(Category());   // left from an earlier login
        const Run run = prepare();
        QCOMPARE(run.prepared, 1);
        QVERIFY(run.failures.isEmpty());
        QVERIFY(run.messages.isEmpty());
        QVERIFY(preloadedCategories.isEmpty());
        QCOMPARE(db()->currentUserId(), int(user.id));
    }

    // The same user twice keeps the open database and reads the categories
    // again; another user gets their own database.
    void sameUserKeepsTheDatabaseAnotherReopens()
    {
        const Account first = m_fx->account("first");
        const Account second = m_fx->account("second");
        QVERIFY(login(first));
        QCOMPARE(prepare().prepared, 1);
        QVERIFY(QSqlQuery(db()->database()).exec(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('乙', 2)")));
        QVERIFY(QSqlQuery(db()->database()).exec(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('甲', 1)")));
        QVERIFY(markConnection());

        QVERIFY(login(first));
        const Run again = prepare();
        QCOMPARE(again.prepared, 1);
        QCOMPARE(again.messages, QStringList{QStringLiteral("正在准备数据，请稍等")});
        QVERIFY(connectionMarked());
        QCOMPARE(preloadedCategories.size(), 2);
        QCOMPARE(preloadedCategories.first().name, QStringLiteral("甲"));

        QVERIFY(login(second));
        const Run other = prepare();
        QCOMPARE(other.prepared, 1);
        QCOMPARE(db()->currentUserId(), int(second.id));
        QVERIFY(!connectionMarked());
        QVERIFY(preloadedCategories.isEmpty());
    }

    void nobodySignedInFails()
    {
        cloud()->clearLocalSession();
        QList<Category> before{Category()};
        preloadedCategories = before;
        const Run run = prepare();
        QCOMPARE(run.prepared, 0);
        QCOMPARE(run.failures, QStringList{QStringLiteral("数据准备失败，请重试")});
        QCOMPARE(preloadedCategories.size(), 1);   // left as it was
    }
};

TIVRA_TEST_MAIN(TestAuthFlow)
#include "tst_authflow.moc"

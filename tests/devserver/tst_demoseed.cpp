#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

using tivra::test::DevServerProcess;

// --seed-demo gives a demo account that logs in with the configured password
// and holds a small library.
class TestDemoSeed : public QObject {
    Q_OBJECT

private slots:
    void demoAccountAndLibrary()
    {
        qputenv("TIVRA_DEMO_PASSWORD", "demo-pass-123");
        DevServerProcess server;
        QVERIFY(server.start({QStringLiteral("--seed-demo"), QStringLiteral("--pbkdf2-iterations"),
                              QStringLiteral("1000")}));

        const QByteArray login = R"({"username":"demo","password":"demo-pass-123","device_id":"d1"})";
        QTRY_COMPARE(server.request("POST", QStringLiteral("/__test/tokens"), login).status, 200);
        QCOMPARE(server.request("POST", QStringLiteral("/__test/tokens"),
                                R"({"username":"demo","password":"wrong","device_id":"d1"})")
                     .status,
                 403);

        const QJsonObject library =
            server.request("GET", QStringLiteral("/__test/library?username=demo")).json().value("data").toObject();
        QCOMPARE(library.value("category_groups").toArray().size(), 1);
        QCOMPARE(library.value("categories").toArray().size(), 2);
        QCOMPARE(library.value("scripts").toArray().size(), 4);
    }
};

TIVRA_TEST_MAIN_CORE(TestDemoSeed)
#include "tst_demoseed.moc"

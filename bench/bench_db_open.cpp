// Opening an account's database: a 50k-script file in the oldest layout
// climbing the upgrade ladder, the same file opened again at the current
// version, and a new file. Prints the times; asserts nothing.

#include "support/TestEnvironment.h"

#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kScripts = 50000;
constexpr int kCategories = 200;

bool buildOldFile(const QString &path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fixture"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral(
                 "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,sort_order INTEGER "
                 "DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT "
                 "CURRENT_TIMESTAMP,color TEXT DEFAULT '',cloud_id INTEGER NULL)"))
             && q.exec(QStringLiteral(
                 "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT,category_id INTEGER NOT NULL,title TEXT "
                 "NOT NULL,plain_content TEXT DEFAULT '',json_data TEXT DEFAULT '[]',image_files TEXT DEFAULT '',color "
                 "TEXT DEFAULT '',sort_order INTEGER DEFAULT 1,item_type INTEGER DEFAULT 0,hotkey TEXT DEFAULT '',"
                 "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
                 "cloud_id INTEGER NULL,cloud_category_id INTEGER NULL)"));
        ok = ok && db.transaction();
        QSqlQuery cat(db);
        cat.prepare(QStringLiteral("INSERT INTO categories (name, sort_order, cloud_id) VALUES (?, ?, ?)"));
        for (int c = 1; ok && c <= kCategories; ++c) {
            cat.addBindValue(QStringLiteral("分类 %1").arg(c));
            cat.addBindValue(c);
            cat.addBindValue(1000 + c);
            ok = cat.exec();
        }
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                                   "cloud_id, cloud_category_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        const QString body = QStringLiteral("您好，感谢您的咨询。我们的商品支持七天无理由退换，发货时间为下单后 24 小时内。"
                                            "如需帮助请随时联系客服。")
                                 .repeated(3);
        for (int i = 1; ok && i <= kScripts; ++i) {
            const int category = (i % kCategories) + 1;
            ins.addBindValue(category);
            ins.addBindValue(QStringLiteral("话术 %1").arg(i));
            ins.addBindValue(body);
            ins.addBindValue(QStringLiteral("[\n    {\n        \"type\": 1,\n        \"value\": \"%1\"\n    }\n]")
                                 .arg(body));
            ins.addBindValue(i / kCategories + 1);
            ins.addBindValue(100000 + i);
            ins.addBindValue(1000 + category);
            ok = ins.exec();
        }
        ok = ok && db.commit();
        q.exec(QStringLiteral("PRAGMA user_version = 0"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fixture"));
    return ok;
}

double timeInitialize(int userId, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = DatabaseManager::instance()->initialize(userId);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_db_open");
    QCoreApplication app(argc, argv);

    const int oldUser = 7001;
    const QString path = Global::getDatabasePath(oldUser, QString());
    QElapsedTimer build;
    build.start();
    if (!buildOldFile(path)) {
        std::fprintf(stderr, "could not build the fixture at %s\n", qPrintable(path));
        return 1;
    }
    std::printf("fixture: %d scripts in %d categories, version 0, %.1f MiB, built in %lld ms\n", kScripts,
                kCategories, QFileInfo(path).size() / 1048576.0, static_cast<long long>(build.elapsed()));

    bool ok = false;
    const double upgrade = timeInitialize(oldUser, &ok);
    std::printf("initialize, upgrade 0 -> 7:        %8.1f ms  (%s, version %d)\n", upgrade, ok ? "ok" : "FAILED",
                DatabaseManager::instance()->userVersion());

    for (int round = 1; round <= 3; ++round) {
        const double reopen = timeInitialize(oldUser, &ok);
        std::printf("initialize, already at 7 (run %d): %8.1f ms  (%s)\n", round, reopen, ok ? "ok" : "FAILED");
    }

    const double fresh = timeInitialize(7002, &ok);
    std::printf("initialize, new file:               %8.1f ms  (%s)\n", fresh, ok ? "ok" : "FAILED");

    QElapsedTimer switchTimer;
    switchTimer.start();
    ok = DatabaseManager::instance()->reopenForUser(oldUser);
    std::printf("reopenForUser back to the 50k file: %8.1f ms  (%s)\n", switchTimer.nsecsElapsed() / 1e6,
                ok ? "ok" : "FAILED");

    // First and later worker connection on one thread.
    const QString master = DatabaseManager::instance()->database().connectionName();
    double firstAcquire = 0, laterAcquire = 0;
    int counted = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QSqlDatabase c;
        QElapsedTimer t;
        t.start();
        DatabaseWorkerConnection::acquire(master, c);
        QSqlQuery q(c);
        if (q.exec(QStringLiteral("SELECT COUNT(1) FROM scripts")) && q.next())
            counted = q.value(0).toInt();
        firstAcquire = t.nsecsElapsed() / 1e6;
        t.restart();
        DatabaseWorkerConnection::acquire(master, c);
        laterAcquire = t.nsecsElapsed() / 1e6;
    }));
    worker->start();
    worker->wait();
    std::printf("worker acquire + count (first):     %8.2f ms  (%d scripts)\n", firstAcquire, counted);
    std::printf("worker acquire (reused):            %8.3f ms\n", laterAcquire);

    DatabaseManager::destroyInstance();
    return 0;
}

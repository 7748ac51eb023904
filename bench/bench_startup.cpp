// Start-up of the program to its first page, and the resident memory then.
//
// The benchmark signs an account in once against the devserver (its library
// downloads into the local store), then fills the local store up to 10,000
// and 100,000 scripts and, for each size, starts a fresh process of itself
// that runs the program's start-up (main window, start-up flow, stored
// session) until the first category's rows are on screen. Each child prints
// the time from its start to the first page and its resident memory then.
// Offscreen; nothing is asserted.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "core/ServerConfig.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "storage/DatabaseManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <functional>

namespace {

const char kUser[] = "benchstart";
const char kPassword[] = "Bench-start-2468";

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs the event loop until done() or the time-out; false on time-out.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool firstPageShown(MainWindow *window)
{
    return window && !window->isAuthOverlayVisible() && window->scriptManager() && window->categoryManager()
        && window->currentCategoryId() > 0 && !window->scriptManager()->scriptItems().isEmpty();
}

// One program start with the stored session; returns the milliseconds to
// the first page, or -1.
qint64 startToFirstPage(const QElapsedTimer &sinceStart, MainWindow **windowOut)
{
    ServerConfig::instance()->load();
    ApiManager::instance()->setApiBaseUrl(ServerConfig::instance()->customUrl());
    auto *window = new MainWindow(DatabaseManager::instance());
    auto *shell = new ApplicationShell(StartupOptions(), window, CloudService::instance(),
                                       DatabaseManager::instance(), sinceStart, qApp);
    shell->begin();
    *windowOut = window;
    if (!waitFor([window] { return firstPageShown(window); }, 600000))
        return -1;
    return sinceStart.elapsed();
}

int measureChild(const QElapsedTimer &sinceStart, const QString &label)
{
    MainWindow *window = nullptr;
    const qint64 ms = startToFirstPage(sinceStart, &window);
    if (ms < 0) {
        std::printf("%s: first page not shown\n", qPrintable(label));
        return 1;
    }
    std::printf("%-32s start to first page %7lld ms   resident after first page %8lld KiB   rows %d\n",
                qPrintable(label), ms, residentKiB(), int(window->scriptManager()->scriptItems().size()));
    std::fflush(stdout);
    return 0;
}

QString findUserDatabase()
{
    QDirIterator it(tivra::test::isolatedHome(), {QStringLiteral("tivra.db")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Adds scripts to the categories already in the store until it holds total.
bool fillLocalStore(const QString &path, int total)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        QList<QPair<qint64, qint64>> categories;   // local id, cloud id
        q.exec(QStringLiteral("SELECT id, cloud_id FROM categories"));
        while (q.next())
            categories.append({q.value(0).toLongLong(), q.value(1).toLongLong()});
        q.exec(QStringLiteral("SELECT COUNT(1), COALESCE(MAX(cloud_id), 0) FROM scripts"));
        q.next();
        int count = q.value(0).toInt();
        qint64 cloudId = q.value(1).toLongLong() + 1000000;
        if (categories.isEmpty())
            return false;
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                                 "cloud_id, cloud_category_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; count < total; ++i, ++count) {
            const auto &category = categories.at(i % categories.size());
            const QString plain = QStringLiteral("您好，这是第%1条话术，感谢您的耐心等待，我们会尽快为您处理。").arg(count);
            q.addBindValue(category.first);
            q.addBindValue(QStringLiteral("话术%1").arg(count));
            q.addBindValue(plain);
            q.addBindValue(QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(plain));
            q.addBindValue(100000 + count);
            q.addBindValue(++cloudId);
            q.addBindValue(category.second);
            if (!q.exec()) {
                std::printf("insert failed: %s\n", qPrintable(q.lastError().text()));
                return false;
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return true;
}

int runChild(const QString &label)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TIVRA_BENCH_CHILD"), label);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(10000) || !child.waitForFinished(900000))
        return 1;
    return child.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    const QString childLabel = qEnvironmentVariable("TIVRA_BENCH_CHILD");
    if (!childLabel.isEmpty()) {
        // The parent's folders, inherited through the environment.
        QApplication app(argc, argv);
        prepareApplicationObject(app);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return measureChild(sinceStart, childLabel);
    }

    tivra::test::prepareIsolatedEnvironment("bench_startup");
    QApplication app(argc, argv);
    prepareApplicationObject(app);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    tivra::test::DevServerProcess server;
    if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")})) {
        std::printf("devserver did not start\n");
        return 1;
    }
    using namespace tivra::test::session;
    if (!createAccount(server, QString::fromLatin1(kUser), QString::fromLatin1(kPassword))
        || server.request("POST", QStringLiteral("/__test/library/seed"),
                          toJson(QJsonObject{{QStringLiteral("username"), QString::fromLatin1(kUser)},
                                             {QStringLiteral("groups"), 1},
                                             {QStringLiteral("categories_per_group"), 20},
                                             {QStringLiteral("scripts_per_category"), 5}}))
                   .status
            != 200) {
        std::printf("account or library not created\n");
        return 1;
    }
    ServerConfig::instance()->setCustomUrl(server.baseUrl());
    ServerConfig::instance()->save();
    ApiManager::instance()->setApiBaseUrl(server.baseUrl());

    CloudService *cloud = CloudService::instance();
    QSignalSpy ready(cloud, &CloudService::sessionReady);
    cloud->login(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), true);
    if (!ready.wait(30000)) {
        std::printf("login failed\n");
        return 1;
    }

    // The first start downloads the library (100 scripts) into the store.
    {
        MainWindow *window = nullptr;
        QElapsedTimer firstStart;
        firstStart.start();
        const qint64 ms = startToFirstPage(firstStart, &window);
        std::printf("%-32s start to first page %7lld ms (includes the full download)\n", "first start, 100 in cloud", ms);
        std::fflush(stdout);
        delete window;
        DatabaseManager::destroyInstance();
    }

    const QString database = findUserDatabase();
    if (database.isEmpty()) {
        std::printf("no local store found\n");
        return 1;
    }
    int status = 0;
    for (int total : {10000, 100000}) {
        if (!fillLocalStore(database, total)) {
            std::printf("could not fill the local store\n");
            return 1;
        }
        status |= runChild(QStringLiteral("restart, %1 scripts local").arg(total));
    }
    return status;
}

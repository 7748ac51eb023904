// Start-up of the program to its first page, and the resident memory then.
//
// The benchmark signs an account in once against the devserver (its library
// downloads into the local store), then fills the local store up to 10,000
// and 100,000 scripts and, for each size, starts the built program (the
// tivra binary next to this one, or TIVRA_BINARY) three times with the
// stored session. Each run reads the program's own log line "first page
// shown after N ms" from its log file and the program's resident memory at
// that moment, five seconds later and once the idle work settled (the
// resident size steady), then ends the program. The medians of the three runs are
// printed with the machine's load. On a display (DISPLAY set) the program
// runs on X11, else on the offscreen platform. Nothing is asserted.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "core/Global.h"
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
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const char kUser[] = "benchstart";
const char kPassword[] = "Bench-start-2468";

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

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

qint64 processResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString programPath()
{
    const QString configured = qEnvironmentVariable("TIVRA_BINARY");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/tivra"));
}

struct ProgramRun
{
    qint64 firstPageMs = -1;
    qint64 residentKiB = -1;
    qint64 fiveSecondsKiB = -1;   // five seconds later (the background preload done)
    qint64 settledKiB = -1;       // once the idle work settled (no change over 2 MB in 5 s, 60 s at most)
    qint64 settledAfterMs = -1;
};

// One start of the real program: the time its log gives for the first page
// and its resident memory when the line appears.
ProgramRun runProgram(const QString &logPath)
{
    ProgramRun run;
    QFile::remove(logPath);
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.value(QStringLiteral("DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(programPath(), {});
    if (!program.waitForStarted(10000)) {
        std::printf("could not start %s\n", qPrintable(programPath()));
        return run;
    }
    const QRegularExpression line(QStringLiteral("first page shown after (\\d+) ms"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(20);
        program.readAll();
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(log.readAll()));
            if (match.hasMatch()) {
                run.residentKiB = processResidentKiB(program.processId());
                run.firstPageMs = match.captured(1).toLongLong();
                // Sampled every half second: settled once five seconds of
                // samples stay within 2 MB of each other.
                QElapsedTimer settle;
                settle.start();
                QList<qint64> samples;
                while (settle.elapsed() < 60000 && program.state() == QProcess::Running) {
                    QElapsedTimer step;
                    step.start();
                    while (step.elapsed() < 500 && program.state() == QProcess::Running) {
                        program.waitForReadyRead(50);
                        program.readAll();
                    }
                    samples << processResidentKiB(program.processId());
                    if (run.fiveSecondsKiB < 0 && settle.elapsed() >= 5000)
                        run.fiveSecondsKiB = samples.last();
                    if (samples.size() >= 11 && settle.elapsed() >= 5000) {
                        const QList<qint64> last = samples.mid(samples.size() - 11);
                        const auto [low, high] = std::minmax_element(last.begin(), last.end());
                        if (*high - *low < 2048)
                            break;
                    }
                }
                run.settledKiB = samples.isEmpty() ? -1 : samples.last();
                run.settledAfterMs = settle.elapsed();
                break;
            }
        }
    }
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return run;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

int measureProgram(const QString &label, const QString &logPath)
{
    QList<qint64> times;
    QList<qint64> memory;
    QList<qint64> fiveSeconds;
    QList<qint64> settled;
    QList<qint64> settledAfter;
    QStringList loads;
    for (int i = 0; i < 3; ++i) {
        loads << loadAverage();
        const ProgramRun run = runProgram(logPath);
        if (run.firstPageMs < 0) {
            std::printf("%s: first page not logged\n", qPrintable(label));
            return 1;
        }
        times << run.firstPageMs;
        memory << run.residentKiB;
        fiveSeconds << run.fiveSecondsKiB;
        settled << run.settledKiB;
        settledAfter << run.settledAfterMs;
    }
    QStringList timeTexts, memoryTexts;
    for (int i = 0; i < 3; ++i) {
        timeTexts << QString::number(times.at(i));
        memoryTexts << QString::number(memory.at(i) / 1024);
    }
    QStringList settledTexts;
    for (int i = 0; i < 3; ++i)
        settledTexts << QString::number(settled.at(i) / 1024);
    std::printf("%-28s first page %6lld ms (runs %s)   resident then %5lld MB (runs %s), 5 s later %5lld MB, "
                "settled %5lld MB (runs %s, after %lld s)   load %s\n",
                qPrintable(label), median(times), qPrintable(timeTexts.join(QLatin1Char('/'))),
                median(memory) / 1024, qPrintable(memoryTexts.join(QLatin1Char('/'))), median(fiveSeconds) / 1024,
                median(settled) / 1024, qPrintable(settledTexts.join(QLatin1Char('/'))), median(settledAfter) / 1000,
                qPrintable(loads.join(QStringLiteral(" | "))));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{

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
    const QString logPath = Global::getAppDataPath() + QStringLiteral("/app.log");
    int status = 0;
    for (int total : {10000, 100000}) {
        if (!fillLocalStore(database, total)) {
            std::printf("could not fill the local store\n");
            return 1;
        }
        status |= measureProgram(QStringLiteral("program, %1 scripts local").arg(total), logPath);
    }
    return status;
}

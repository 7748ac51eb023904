// Full download of 10k, 50k and 100k scripts from the devserver over
// loopback, into an empty local library, side by side with what it is
// measured against:
//   server ms  - the devserver's reply to the all-scripts request alone
//                (request sent, whole body received; the better of two),
//                timed after the run;
//   srv job ms - the time the devserver spent answering the requests of the
//                download itself (from its request log: each request from
//                its arrival to its reply handed to the socket);
//   raw ms     - a raw prepared-statement insert of the same rows into the
//                same table in one transaction (values extracted beforehand),
//                after the run;
//   parse ms   - parsing that reply as one JSON document, as the API client
//                did before it read the list from the reply text (for
//                comparison; TIVRA_BENCH_PHASES=1 also prints the time the
//                client's check of the reply takes);
//   wall ms    - the whole download (groups, categories, first category,
//                all scripts, write, confirmation);
//   client x   - (wall - srv job) / raw: the client's share against the raw
//                insert (goal <= 2);
//   x reply    - (wall - server) / raw, the earlier measure: it counts as
//                the client's every other request of the job and the
//                devserver's slower first answer;
//   peak+ MB   - peak resident memory above the process before the run
//                (its heap trimmed)
//                (goal at 100k <= 150);
//   stall ms   - longest stall of this thread's event loop, the GUI thread
//                in the program (goal at 50k <= 100).
//
// Each size runs three times (TIVRA_BENCH_REPEATS sets how often), one line
// a run, and the medians follow: on a shared machine the raw insert alone
// varies by a third from run to run (mostly its commit).
//
//   bench_full_download [N ...]     (default: 10000 50000 100000)

#include "core/JsonListReader.h"
#include "support/TestEnvironment.h"
#include "sync/SyncMeasure.h"
#include "sync/SyncTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace synctest;
using namespace benchsync;

namespace {

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').first());
}

QVariant text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? QVariant(v.toString()) : QVariant(QMetaType::fromType<QString>());
}

// The rows of an all-scripts reply as bind values, in insert column order.
std::vector<QVariantList> rowsOf(const QJsonObject &reply)
{
    std::vector<QVariantList> rows;
    const QJsonArray items = reply.value("data").toObject().value("data").toArray();
    rows.reserve(size_t(items.size()));
    for (const QJsonValue &value : items) {
        const QJsonObject o = value.toObject();
        rows.push_back({1, text(o, "title"), text(o, "plain_content"), text(o, "json_data"), text(o, "image_files"),
                        text(o, "color"), text(o, "text_color"), o.value("sort_order").toInt(),
                        o.value("item_type").toInt(), text(o, "hotkey"), text(o, "match_keywords"),
                        text(o, "attachment_file"), text(o, "created_at"), text(o, "updated_at"),
                        o.value("id").toInt(), o.value("category_id").toInt(), QVariant(QMetaType::fromType<int>())});
    }
    return rows;
}

qint64 rawInsert(const std::vector<QVariantList> &rows)
{
    QSqlDatabase database = db();
    QElapsedTimer t;
    t.start();
    database.transaction();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, "
                             "text_color, sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, "
                             "updated_at, cloud_id, cloud_category_id, team_id) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariantList &row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        q.exec();
    }
    database.commit();
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_full_download");
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 50000, 100000};
    const int repeats = qMax(1, qEnvironmentVariableIsSet("TIVRA_BENCH_REPEATS")
                                    ? qEnvironmentVariableIntValue("TIVRA_BENCH_REPEATS")
                                    : 3);
    QList<int> runs;
    for (int n : std::as_const(sizes)) {
        for (int i = 0; i < repeats; ++i)
            runs << n;
    }
    struct Figures
    {
        QList<double> clientX, peakAbove, stall;
    };
    QMap<int, Figures> figures;

    CloudAccount cloud;
    if (!cloud.start()) {
        std::fprintf(stderr, "cannot start the devserver\n");
        return 1;
    }
    std::printf("%8s %9s %10s %9s %9s %9s %9s %9s %9s %9s %9s %9s  %s\n", "scripts", "server ms", "srv job ms",
                "reply MB", "parse ms", "raw ms", "wall ms", "client x", "x reply", "peak+ MB", "stall ms",
                "scripts/s", "load");
    for (int n : std::as_const(runs)) {
        if (!cloud.newAccount() || !openEmptyLibrary(cloud.userId)) {
            std::fprintf(stderr, "cannot prepare the account\n");
            return 1;
        }
        // 10 groups x 10 categories, the scripts spread evenly.
        cloud.seed(10, 10, std::max(1, n / 100));

        CloudDownloader downloader;
        downloader.setApiManager(cloud.api.get());
        downloader.setDatabaseManager(DatabaseManager::instance());
        FakeImageDownloadService images;
        downloader.setImageDownloadService(&images);

        // Where the time goes, printed with TIVRA_BENCH_PHASES=1: each
        // request's outcome, the committed write, the end.
        QStringList phases;
        QElapsedTimer phaseClock;
        const bool showPhases = qEnvironmentVariableIntValue("TIVRA_BENCH_PHASES") == 1;
        QMetaObject::Connection phaseConnections[2];
        if (showPhases) {
            phaseConnections[0] = QObject::connect(cloud.api.get(), &ApiManager::requestCompleted, [&](const ApiManager::Outcome &o) {
                phases << QStringLiteral("%1 %2").arg(o.path).arg(phaseClock.elapsed());
            });
            phaseConnections[1] = QObject::connect(&downloader, &CloudDownloader::scriptsReady,
                                                   [&] { phases << QStringLiteral("written %1").arg(phaseClock.elapsed()); });
        }

        // The devserver's request log before the job: what follows is the job's.
        qint64 logSeq = 0;
        for (const QJsonValue &e : cloud.server.requestLog())
            logSeq = std::max(logSeq, qint64(e.toObject().value("seq").toDouble()));

        StallProbe probe;
        malloc_trim(0);
        const double before = rssMb();
        resetPeak();
        const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
        QElapsedTimer wall;
        wall.start();
        probe.start();
        phaseClock.start();
        const JobResult r = runJob(downloader, [&] { return downloader.startFullDownload(); }, 600000);
        probe.stop();
        const qint64 ms = wall.elapsed() - 50;   // runJob waits 50 ms after the end
        qInstallMessageHandler(previous);
        const double peakAbove = peakMb() - before;
        const double stall = probe.longestStallMs();
        const int written = count(QStringLiteral("scripts"));
        qint64 serverJobMs = 0;
        QStringList serverPhases;
        for (const QJsonValue &e : cloud.server.requestLog(logSeq)) {
            serverJobMs += std::max<qint64>(0, qint64(e.toObject().value("server_ms").toDouble()));
            serverPhases << QStringLiteral("%1 %2").arg(e.toObject().value("path").toString()).arg(e.toObject().value("server_ms").toDouble());
        }
        if (r.completed != 1 || written != std::max(1, n / 100) * 100) {
            std::fprintf(stderr, "download of %d scripts failed: %s (%d rows)\n", n, qPrintable(r.error), written);
            return 1;
        }

        // The devserver's reply to the all-scripts request alone (the better
        // of two), and the same rows inserted raw in place of the download's.
        const QList<QPair<QByteArray, QByteArray>> auth = {{"Authorization", "Bearer " + cloud.token.toUtf8()}};
        qint64 serverMs = -1;
        tivra::test::DevServerProcess::Response reply;
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer serverTimer;
            serverTimer.start();
            reply = cloud.server.request("GET", QStringLiteral("/api/v1/scripts"), QByteArray(), auth, 300000);
            serverMs = serverMs < 0 ? serverTimer.elapsed() : std::min(serverMs, serverTimer.elapsed());
        }
        const double replyMb = reply.body.size() / (1024.0 * 1024.0);
        // What the API client does with that body before the downloader sees
        // it, on the thread that received it: parse it as one document.
        QElapsedTimer parseTimer;
        parseTimer.start();
        const QJsonObject parsed = QJsonDocument::fromJson(reply.body).object();
        const qint64 parseMs = parseTimer.elapsed();
        // What the API client now does with it off the GUI thread instead:
        // check it whole and find the list, which is then read row by row.
        QElapsedTimer checkTimer;
        checkTimer.start();
        JsonListReader::Span span;
        JsonListReader::locate(reply.body, {"data", "data"}, &span);
        const qint64 checkMs = checkTimer.elapsed();
        qint64 rawMs = 0;
        {
            const std::vector<QVariantList> rows = rowsOf(parsed);
            exec(QStringLiteral("DELETE FROM scripts"));
            rawMs = rawInsert(rows);
        }
        const double rawDivisor = double(std::max<qint64>(1, rawMs));
        std::printf("%8d %9lld %10lld %9.1f %9lld %9lld %9lld %9.2f %9.2f %9.1f %9.1f %9.0f  %s\n", written, serverMs,
                    serverJobMs, replyMb, parseMs, rawMs, ms, double(ms - serverJobMs) / rawDivisor,
                    double(ms - serverMs) / rawDivisor, peakAbove, stall, written * 1000.0 / std::max<qint64>(1, ms),
                    qPrintable(loadAverage()));
        std::fflush(stdout);
        Figures &f = figures[n];
        f.clientX << double(ms - serverJobMs) / rawDivisor;
        f.peakAbove << peakAbove;
        f.stall << stall;
        if (showPhases) {
            QObject::disconnect(phaseConnections[0]);
            QObject::disconnect(phaseConnections[1]);
            std::printf("         phases (ms from start): %s\n", qPrintable(phases.join(QStringLiteral(", "))));
            std::printf("         devserver ms per request: %s\n", qPrintable(serverPhases.join(QStringLiteral(", "))));
            std::printf("         reply checked and its list found in %lld ms\n", checkMs);
            std::fflush(stdout);
        }
    }
    auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
        std::printf("median of %lld runs at %d scripts: client x %.2f, peak+ %.1f MB, stall %.1f ms\n",
                    qlonglong(it->clientX.size()), it.key(), median(it->clientX), median(it->peakAbove),
                    median(it->stall));
    }
    std::printf("goals: client x <= 2; stall at 50k <= 100 ms; peak+ at 100k <= 150 MB\n");
    return 0;
}

// Keyword search over an agent's library of customer-service replies
// (BenchScriptLibrary.h) of 10k and 100k scripts, the store alone (no view;
// bench_script_search_processor times the search box and the dock bar to
// the rows painted), for each kind of query (searchQueryKinds()):
//
// cold:  the cache was dropped, so the search reads the table and builds the
//        cache, then scans;
// warm:  the cache is valid: the search scans and ranks and returns the ids
//        of the hits in rank order (what a result list needs to page);
// rows:  the same warm search returning light records (searchScripts), the
//        form the search box and the dock bar called before they took ids
//        (bench_script_search_processor measures them as they call it now);
// edit:  the first search right after an edit of one script through the
//        model (the edit itself is timed apart);
// cache: heap taken by the search cache (allocator figures).
// warm and edit are timed with the disk quiet, then busy (a thread writing
// and flushing a file next to the database all the while).
// Each case prints the median and the spread (min, p90, max) in ms, next to
// the goal, with the load average of the machine.
//
//   bench_script_search [warm runs]        (default 30)
//   TIVRA_BENCH_QUERY=<query> runs that query alone.

#include "BenchScriptLibrary.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

// The library of customer-service replies; its last category is the one
// that holds AI-generated scripts for a while, whose scripts the search
// leaves out.
void fill(DatabaseManager *db, int scripts)
{
    benchlib::fillCustomerService(db, scripts, QStringLiteral("AI推荐 (临时)"));
}

using benchlib::loadAverage;
using benchlib::stats;
using benchlib::Stats;

void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs,
           const char *goal = "")
{
    benchlib::print(what, scripts, query, hits, s, runs, goal, 16);
}


double heapMb()
{
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_script_search");
    QCoreApplication app(argc, argv);
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the bench database\n");
        return 1;
    }
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Optional: the number of warm runs per query (default 30).
    const int warmRunsArg = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 30;

    QStringList queries;
    for (const benchlib::QueryKind &kind : benchlib::searchQueryKinds())
        queries << kind.query;
    // TIVRA_BENCH_QUERY runs that one query alone (for profiling).
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_QUERY"))
        queries = {qEnvironmentVariable("TIVRA_BENCH_QUERY")};
    benchlib::BusyDisk busy(QFileInfo(db->database().databaseName()).absolutePath());
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    for (int scripts : {10000, 100000}) {
        QElapsedTimer fillTimer;
        fillTimer.start();
        fill(db, scripts);
        std::printf("--- %d scripts (table filled in %lld ms, load average %s)\n", scripts, fillTimer.elapsed(),
                    qPrintable(loadAverage()));
        ScriptModel model(db);
        {
            malloc_trim(0);
            const double before = heapMb();
            QElapsedTimer t;
            t.start();
            model.searchScriptIds(queries.first());
            const qint64 ms = t.elapsed();
            std::printf("cache   %7d scripts  built by the first search in %lld ms, heap +%.1f MB  (goal at 100k: "
                        "<= 40 MB)\n",
                        scripts, ms, heapMb() - before);
        }
        for (const QString &query : queries) {
            const int coldRuns = scripts >= 100000 ? 3 : 5;
            QList<double> cold;
            int hits = 0;
            for (int i = 0; i < coldRuns; ++i) {
                model.clearScriptCache();
                QElapsedTimer t;
                t.start();
                hits = int(model.searchScriptIds(query).size());
                cold << t.nsecsElapsed() / 1e6;
            }
            print("cold", scripts, query, hits, stats(cold), coldRuns);

            QList<double> rows;
            for (int i = 0; i < qMax(3, warmRunsArg / 3); ++i) {
                QElapsedTimer t;
                t.start();
                hits = int(model.searchScripts(query).size());
                rows << t.nsecsElapsed() / 1e6;
            }
            print("rows", scripts, query, hits, stats(rows), int(rows.size()));

            for (const bool busyDisk : {false, true}) {
                if (busyDisk)
                    busy.start();
                const qint64 fsyncsBefore = busy.fsyncs();
                QList<double> warm;
                for (int i = 0; i < warmRunsArg; ++i) {
                    QElapsedTimer t;
                    t.start();
                    hits = int(model.searchScriptIds(query).size());
                    warm << t.nsecsElapsed() / 1e6;
                }
                print(busyDisk ? "warm busy" : "warm quiet", scripts, query, hits, stats(warm), warmRunsArg,
                      "(goal at 100k: median <= 5 ms)");

                // An edit of one script through the model, then the search.
                QRandomGenerator rng(uint(scripts) + uint(query.size()) + uint(busyDisk));
                QList<double> edits;
                QList<double> afterEdit;
                const int editRuns = scripts >= 100000 ? 5 : 20;
                for (int i = 0; i < editRuns; ++i) {
                    Script s = model.getScriptById(1 + int(rng.bounded(scripts)));
                    s.title = s.title + QStringLiteral("改");
                    QElapsedTimer t;
                    t.start();
                    model.updateScriptLocalOnly(s);
                    edits << t.nsecsElapsed() / 1e6;
                    t.restart();
                    hits = int(model.searchScriptIds(query).size());
                    afterEdit << t.nsecsElapsed() / 1e6;
                }
                print(busyDisk ? "edit busy" : "edit quiet", scripts, query, hits, stats(afterEdit), editRuns,
                      "(goal: as warm)");
                const Stats e = stats(edits);
                std::printf("        the edit itself: median %.2f ms, max %.2f ms", e.median, e.max);
                if (busyDisk)
                    std::printf("; %lld fsyncs by the disk writer meanwhile",
                                static_cast<long long>(busy.fsyncs() - fsyncsBefore));
                std::printf("\n");
                busy.stop();
            }
        }
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}

// Keyword search over a library of 10k and 100k scripts.
//
// cold:  the cache was dropped, so the search reads the table and builds the
//        cache, then scans;
// warm:  the cache is valid: the search scans and ranks and returns the ids
//        of the hits in rank order (what a result list needs to page);
// rows:  the same warm search returning light records (searchScripts);
// edit:  the first search right after an edit of one script through the
//        model (the edit itself is timed apart);
// cache: heap taken by the search cache (allocator figures).
// Each case prints the median and the spread (min, p90, max) in ms, next to
// the goal, with the load average of the machine.
//
//   bench_script_search [warm runs]        (default 30)
//   TIVRA_BENCH_QUERY=<query> runs that query alone.

#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <utility>

namespace {

// A vocabulary of two- and three-character words; words are drawn with a
// skew (a few common, most rare) so a query hits a realistic share of the
// library rather than all of it.
QStringList makeVocabulary()
{
    QRandomGenerator rng(11);
    QStringList words;
    while (words.size() < 6000) {
        QString w;
        const int len = 2 + int(rng.bounded(2));
        for (int i = 0; i < len; ++i)
            w += QChar(0x4E00 + int(rng.bounded(3000)));
        words << w;
    }
    words[3] = QStringLiteral("退款");
    words[40] = QStringLiteral("发票");
    words[400] = QStringLiteral("签收");
    words[900] = QStringLiteral("亲亲");
    words[25] = QStringLiteral("物流");
    words[7] = QStringLiteral("VIP");
    return words;
}

const QStringList &vocabulary()
{
    static const QStringList words = makeVocabulary();
    return words;
}

QString phrase(QRandomGenerator &rng, int words)
{
    QString s;
    for (int i = 0; i < words; ++i) {
        const double r = rng.generateDouble();
        s += vocabulary().at(int(r * r * r * (vocabulary().size() - 1)));
        if (rng.bounded(4) == 0)
            s += QLatin1Char(' ');
    }
    return s;
}

void fill(DatabaseManager *db, int scripts)
{
    QRandomGenerator rng(7);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    q.exec(QStringLiteral("DELETE FROM categories"));
    db->beginTransaction();
    const int categories = qMax(1, scripts / 500);
    for (int c = 1; c <= categories; ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(c == categories ? QStringLiteral("AI推荐 (临时)") : QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords, cloud_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const QString plain = phrase(rng, 20 + int(rng.bounded(60)));
        QStringList tags;
        const int tagCount = int(rng.bounded(4));
        for (int t = 0; t < tagCount; ++t)
            tags << phrase(rng, 1 + int(rng.bounded(2)));
        q.addBindValue(1 + i % categories);
        q.addBindValue(phrase(rng, 2 + int(rng.bounded(4))) + QString::number(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i / categories + 1);
        q.addBindValue(tags.join(QLatin1Char('\n')));
        q.addBindValue(100000 + i);
        q.exec();
    }
    db->commitTransaction();
}

struct Stats
{
    double median, min, p90, max;
};

Stats stats(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double f) { return ms.at(qMin(ms.size() - 1, qsizetype(f * (ms.size() - 1) + 0.5))); };
    return {at(0.5), ms.first(), at(0.9), ms.last()};
}

void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs,
           const char *goal = "")
{
    std::printf("%-7s %7d scripts  query %-16s hits %6d  median %8.2f ms  min %8.2f  p90 %8.2f  max %8.2f  (%d runs)"
                "  %s\n",
                what, scripts, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, s.median, s.min, s.p90,
                s.max, runs, goal);
    std::fflush(stdout);
}


// The ranked ids where the model offers them, else the record search (the
// same program measures the code before and after the change).
template <typename M>
auto idSearch(M &model, const QString &query, int) -> decltype(model.searchScriptIds(query), int())
{
    return int(model.searchScriptIds(query).size());
}
template <typename M>
int idSearch(M &model, const QString &query, long)
{
    return int(model.searchScripts(query).size());
}

double heapMb()
{
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').first());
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

    QStringList queries = {QStringLiteral("退款"), QStringLiteral("vip"), QStringLiteral("vip 发票"),
                           QStringLiteral("物流 签收 亲亲"), QStringLiteral("不存在的词")};
    // TIVRA_BENCH_QUERY runs that one query alone (for profiling).
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_QUERY"))
        queries = {qEnvironmentVariable("TIVRA_BENCH_QUERY")};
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
            idSearch(model, queries.first(), 0);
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
                hits = idSearch(model, query, 0);
                cold << t.nsecsElapsed() / 1e6;
            }
            print("cold", scripts, query, hits, stats(cold), coldRuns);

            QList<double> warm;
            for (int i = 0; i < warmRunsArg; ++i) {
                QElapsedTimer t;
                t.start();
                hits = idSearch(model, query, 0);
                warm << t.nsecsElapsed() / 1e6;
            }
            print("warm", scripts, query, hits, stats(warm), warmRunsArg, "(goal at 100k: median <= 5 ms)");

            QList<double> rows;
            for (int i = 0; i < qMax(3, warmRunsArg / 3); ++i) {
                QElapsedTimer t;
                t.start();
                hits = int(model.searchScripts(query).size());
                rows << t.nsecsElapsed() / 1e6;
            }
            print("rows", scripts, query, hits, stats(rows), int(rows.size()));

            // An edit of one script through the model, then the search.
            QRandomGenerator rng(uint(scripts) + uint(query.size()));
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
                hits = idSearch(model, query, 0);
                afterEdit << t.nsecsElapsed() / 1e6;
            }
            print("edit", scripts, query, hits, stats(afterEdit), editRuns, "(goal: as warm)");
            const Stats e = stats(edits);
            std::printf("        the edit itself: median %.2f ms, max %.2f ms\n", e.median, e.max);
        }
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}

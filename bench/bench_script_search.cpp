// Keyword search over a library of 10k and 100k scripts.
//
// cold: the cache was dropped (as after any write), so the search reloads the
//       whole table, filters and sorts it, then scans;
// warm: the cache is valid, the search only scans and ranks.
// Each case prints the median and the spread (min, p90, max) in ms.

#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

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

void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs)
{
    std::printf("%-7s %7d scripts  query %-16s hits %6d  median %8.2f ms  min %8.2f  p90 %8.2f  max %8.2f  (%d runs)\n",
                what, scripts, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, s.median, s.min, s.p90,
                s.max, runs);
    std::fflush(stdout);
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

    const QStringList queries = {QStringLiteral("退款"), QStringLiteral("vip 发票"), QStringLiteral("物流 签收 亲亲"),
                                 QStringLiteral("不存在的词")};
    for (int scripts : {10000, 100000}) {
        QElapsedTimer fillTimer;
        fillTimer.start();
        fill(db, scripts);
        std::printf("--- %d scripts (table filled in %lld ms)\n", scripts, fillTimer.elapsed());
        ScriptModel model(db);
        for (const QString &query : queries) {
            const int coldRuns = scripts >= 100000 ? 5 : 10;
            QList<double> cold;
            int hits = 0;
            for (int i = 0; i < coldRuns; ++i) {
                model.clearScriptCache();
                QElapsedTimer t;
                t.start();
                hits = int(model.searchScripts(query).size());
                cold << t.nsecsElapsed() / 1e6;
            }
            print("cold", scripts, query, hits, stats(cold), coldRuns);

            QList<double> warm;
            const int warmRuns = warmRunsArg;
            for (int i = 0; i < warmRuns; ++i) {
                QElapsedTimer t;
                t.start();
                hits = int(model.searchScripts(query).size());
                warm << t.nsecsElapsed() / 1e6;
            }
            print("warm", scripts, query, hits, stats(warm), warmRuns);
        }
    }

    // Most of a cold search is reading the rows; with TZ unset the C library
    // looks at /etc/localtime for every date-time it converts. The same cold
    // search with the zone pinned, for comparison.
    qputenv("TZ", ":/etc/localtime");
    tzset();
    {
        ScriptModel model(db);
        QList<double> cold;
        int hits = 0;
        for (int i = 0; i < 5; ++i) {
            model.clearScriptCache();
            QElapsedTimer t;
            t.start();
            hits = int(model.searchScripts(queries.first()).size());
            cold << t.nsecsElapsed() / 1e6;
        }
        print("cold+TZ", 100000, queries.first(), hits, stats(cold), 5);
    }
    return 0;
}

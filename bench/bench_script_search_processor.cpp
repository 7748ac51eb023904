// Keyword search through the script list's search processor over a library
// of 10k and 100k scripts, the debounce left out: the time from the query to
// the result list filled (the processor's search, the owner switching to the
// search view and the list writing its rows), and apart from it the time
// until the shown list has been laid out and painted once.
//
// cold:   the first search after the store's search cache was dropped;
// filled: warm searches, query to rows in the result list (goal at 100k: <= 50 ms);
// search: of which the processor's search alone (the store's ranked records);
// shown:  the same plus one turn of the event loop (layout and paint).
// Each case prints the median and the spread (min, p90, max) in ms.
//
//   bench_script_search_processor [warm runs]        (default 20)

#include "library/ScriptManager.h"
#include "library/ScriptSearchProcessor.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Two- and three-character words drawn with a skew, a few of them common,
// so that queries hit a realistic share of the library.
QStringList vocabulary()
{
    static const QStringList words = [] {
        QRandomGenerator rng(11);
        QStringList out;
        while (out.size() < 6000) {
            QString w;
            const int len = 2 + int(rng.bounded(2));
            for (int i = 0; i < len; ++i)
                w += QChar(0x4E00 + int(rng.bounded(3000)));
            out << w;
        }
        out[3] = QStringLiteral("退款");
        out[40] = QStringLiteral("发票");
        out[400] = QStringLiteral("签收");
        out[25] = QStringLiteral("物流");
        out[7] = QStringLiteral("VIP");
        return out;
    }();
    return words;
}

QString phrase(QRandomGenerator &rng, int count)
{
    const QStringList &words = vocabulary();
    QString s;
    for (int i = 0; i < count; ++i) {
        const double r = rng.generateDouble();
        s += words.at(int(r * r * r * (words.size() - 1)));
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
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords, cloud_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const QString plain = phrase(rng, 20 + int(rng.bounded(60)));
        QStringList tags;
        for (int t = int(rng.bounded(4)); t > 0; --t)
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

void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs, const char *goal)
{
    std::printf("%-7s %7d scripts  query %-14s hits %6d  median %8.2f ms  min %8.2f  p90 %8.2f  max %8.2f  (%d runs)"
                "  %s\n",
                what, scripts, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, s.median, s.min, s.p90,
                s.max, runs, goal);
    std::fflush(stdout);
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
    tivra::test::prepareIsolatedEnvironment("bench_script_search_processor");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{message}"));
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the bench database\n");
        return 1;
    }
    const int warmRuns = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 20;

    tivra::platform::testing::FakePlatform fake;
    tivra::platform::ScopedPlatform use(fake);
    ScriptController controller(db);
    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *column = new QVBoxLayout(central);
    auto *box = new QLineEdit(central);
    auto *area = new QScrollArea(central);
    area->setWidgetResizable(true);
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    area->setWidget(container);
    column->addWidget(box);
    column->addWidget(area, 1);
    window.setCentralWidget(central);
    window.resize(480, 800);
    ScriptManager manager(&controller, nullptr, &window);
    manager.setScriptWidgets(area, container, layout);
    manager.setSearchBox(box);
    window.show();
    ScriptSearchProcessor *processor = manager.searchProcessor();

    const QStringList queries = {QStringLiteral("退款"), QStringLiteral("vip 发票"), QStringLiteral("物流 签收 退款"),
                                 QStringLiteral("不存在的词")};
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    for (int scripts : {10000, 100000}) {
        fill(db, scripts);
        std::printf("--- %d scripts (load average %s)\n", scripts, qPrintable(loadAverage()));
        for (const QString &query : queries) {
            const auto run = [&](bool untilShown) {
                QElapsedTimer t;
                t.start();
                const QList<Script> results = processor->searchScripts(query);
                processor->displaySearchResults(results, query);
                if (untilShown)
                    QCoreApplication::processEvents();
                const double ms = t.nsecsElapsed() / 1e6;
                const int rows = manager.searchResultList() && manager.isShowingSearchResults()
                    ? manager.searchResultList()->count()
                    : 0;
                if (rows != results.size())
                    std::fprintf(stderr, "result list holds %d rows for %lld results\n", rows,
                                 static_cast<long long>(results.size()));
                processor->clearSearchState();
                QCoreApplication::processEvents();
                return std::make_pair(ms, int(results.size()));
            };
            QList<double> cold;
            int hits = 0;
            for (int i = 0; i < 3; ++i) {
                controller.clearScriptCache();
                const auto r = run(false);
                cold << r.first;
                hits = r.second;
            }
            print("cold", scripts, query, hits, stats(cold), int(cold.size()), "");
            QList<double> searchOnly;
            for (int i = 0; i < warmRuns; ++i) {
                QElapsedTimer t;
                t.start();
                processor->searchScripts(query);
                searchOnly << t.nsecsElapsed() / 1e6;
            }
            print("search", scripts, query, hits, stats(searchOnly), int(searchOnly.size()), "");
            QList<double> filled;
            QList<double> shown;
            for (int i = 0; i < warmRuns; ++i)
                filled << run(false).first;
            for (int i = 0; i < qMax(3, warmRuns / 4); ++i)
                shown << run(true).first;
            print("filled", scripts, query, hits, stats(filled), int(filled.size()),
                  scripts >= 100000 ? "(goal <= 50 ms)" : "");
            print("shown", scripts, query, hits, stats(shown), int(shown.size()), "");
        }
    }
    return 0;
}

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

#include "BenchScriptLibrary.h"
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
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The words the queries below name, at fixed ranks of the vocabulary.
const QStringList &vocabulary()
{
    static const QStringList words = benchlib::makeVocabulary(
        {{3, QStringLiteral("退款")}, {40, QStringLiteral("发票")}, {400, QStringLiteral("签收")},
         {25, QStringLiteral("物流")}, {7, QStringLiteral("VIP")}});
    return words;
}

void fill(DatabaseManager *db, int scripts)
{
    benchlib::fill(db, vocabulary(), scripts);
}

using benchlib::loadAverage;
using benchlib::stats;
using benchlib::Stats;

void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs, const char *goal)
{
    benchlib::print(what, scripts, query, hits, s, runs, goal, 14);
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
                const QList<int> results = processor->searchScriptIds(query);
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
                processor->searchScriptIds(query);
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

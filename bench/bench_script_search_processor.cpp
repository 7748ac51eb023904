// Keyword search as the agent waits for it, over a library of 10k and 100k
// scripts, through the two real callers, the debounce left out:
//
// the main window's search box (the script list's search processor and
// result list):
//   cold:   the first search after the store's search cache was dropped;
//   search: the processor's search alone (the ranked ids of the hits);
//   filled: query to the result list holding every hit (goal at 100k: <= 5 ms);
//   typed:  the same as the agent gets it: the box's text handed to the
//           manager, then the processor's debounce firing on the fake clock
//           (the query also goes into the search history, and the events
//           the fill posted, the list's layout among them, are delivered);
//   edit:   the same, first after an edit of one script through the store
//           and one turn of the event loop (the keystrokes that start a
//           search come after it; the cache refresh the write queued runs
//           in that turn);
//   refresh: that turn of the event loop after the edit;
//   editnow: the search at once after the edit, in the same turn (the
//           cache refreshes itself first);
//   shown:  filled plus one turn of the event loop (layout, paint, and the
//           records of the shown rows fetched);
// the dock bar's search (its debounce timer firing on the fake clock):
//   dock:   query to the popup holding every hit, laid out for its shown rows
//           (goal at 100k: <= 5 ms);
//   dockshown: plus one turn of the event loop.
// Each case prints the median and the spread (min, p90, max) in ms; the rows
// whose records were fetched are printed after each query.
//
//   bench_script_search_processor [warm runs]        (default 20)

#include "BenchScriptLibrary.h"
#include "dock/DockLibrary.h"
#include "dock/DockSearchBar.h"
#include "library/ScriptManager.h"
#include "library/ScriptSearchProcessor.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"
#include "ui/panels/ScriptResultModel.h"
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

    // The dock bar beside the window, searching the same library.
    ControllerDockLibrary dockLibrary(&controller);
    DockSearchBar bar(&controller);
    bar.setLibrary(&dockLibrary);
    bar.setBarWidth(480);
    bar.show();

    const QStringList queries = {QStringLiteral("退款"), QStringLiteral("vip"), QStringLiteral("vip 发票"),
                                 QStringLiteral("物流 签收 退款"), QStringLiteral("不存在的词")};
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    for (int scripts : {10000, 100000}) {
        fill(db, scripts);
        std::printf("--- %d scripts (load average %s)\n", scripts, qPrintable(loadAverage()));
        const char *goal = scripts >= 100000 ? "(goal <= 5 ms)" : "";
        for (const QString &query : queries) {
            // The search box: search, then the result list takes the ids.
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
                const int held = rows ? manager.searchResultList()->resultModel()->heldCount() : 0;
                processor->clearSearchState();
                QCoreApplication::processEvents();
                return std::make_tuple(ms, int(results.size()), held);
            };
            QList<double> cold;
            int hits = 0;
            for (int i = 0; i < 3; ++i) {
                controller.clearScriptCache();
                const auto r = run(false);
                cold << std::get<0>(r);
                hits = std::get<1>(r);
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
            int heldShown = 0;
            for (int i = 0; i < warmRuns; ++i)
                filled << std::get<0>(run(false));
            for (int i = 0; i < qMax(3, warmRuns / 4); ++i) {
                const auto r = run(true);
                shown << std::get<0>(r);
                heldShown = std::get<2>(r);
            }
            print("filled", scripts, query, hits, stats(filled), int(filled.size()), goal);
            // Typed into the box: the debounce fires, the list takes the ids.
            QList<double> typed;
            for (int i = 0; i < warmRuns; ++i) {
                box->setText(query);
                manager.handleSearchInput(query);
                QElapsedTimer t;
                t.start();
                fake.advance(ScriptSearchProcessor::kDebounceMs);
                typed << t.nsecsElapsed() / 1e6;
                const int rows = manager.isShowingSearchResults() ? manager.searchResultList()->count() : 0;
                if (rows != hits)
                    std::fprintf(stderr, "typed: result list holds %d rows for %d results\n", rows, hits);
                box->clear();
                manager.handleSearchInput(QString());
                QCoreApplication::processEvents();
            }
            print("typed", scripts, query, hits, stats(typed), int(typed.size()), "");
            // An edit of one script through the store, then the search.
            QList<double> edited;
            QList<double> refreshed;
            QList<double> editedNow;
            QRandomGenerator rng(uint(scripts) + uint(query.size()));
            for (int i = 0; i < 10; ++i) {
                Script s = controller.getScriptById(1 + int(rng.bounded(scripts)));
                s.title += QStringLiteral("改");
                controller.updateScriptLocalOnly(s);
                if (i % 2) {
                    editedNow << std::get<0>(run(false));
                    continue;
                }
                QElapsedTimer t;
                t.start();
                QCoreApplication::processEvents();
                refreshed << t.nsecsElapsed() / 1e6;
                edited << std::get<0>(run(false));
            }
            print("edit", scripts, query, hits, stats(edited), int(edited.size()), goal);
            print("refresh", scripts, query, hits, stats(refreshed), int(refreshed.size()), "");
            print("editnow", scripts, query, hits, stats(editedNow), int(editedNow.size()), "");
            print("shown", scripts, query, hits, stats(shown), int(shown.size()), "");

            // The dock bar: its debounce fires, the popup takes the ids.
            QList<double> dock;
            QList<double> dockShown;
            int dockRows = 0;
            int dockHeld = 0;
            for (int i = 0; i < warmRuns + 3; ++i) {
                const bool untilShown = i >= warmRuns;
                bar.searchInput()->setText(QString());
                QCoreApplication::processEvents();
                bar.searchInput()->setText(query);
                QElapsedTimer t;
                t.start();
                fake.advance(bar.searchInput()->text().isEmpty() ? 0 : 500);
                if (untilShown)
                    QCoreApplication::processEvents();
                (untilShown ? dockShown : dock) << t.nsecsElapsed() / 1e6;
                dockRows = bar.resultModel()->rowCount();
                dockHeld = bar.resultModel()->heldCount();
            }
            if (dockRows != hits)
                std::fprintf(stderr, "dock popup holds %d rows for %d results\n", dockRows, hits);
            print("dock", scripts, query, hits, stats(dock), int(dock.size()), goal);
            print("dockshown", scripts, query, hits, stats(dockShown), int(dockShown.size()), "");
            std::printf("        records fetched: result list %d, dock popup %d of %d rows\n", heldShown, dockHeld,
                        hits);
        }
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}

// The script list of the main window (ScriptManager) on a generated library:
// opening a category of 10, 1,000 and 3,000 scripts cold (nothing cached:
// query and full build) and warm (its rows kept: remount), opening a
// category whose rows were prebuilt onto a page, switching back and forth
// between two cached categories, and the memory the caches hold at their
// limits (12 categories, 3,000 rows). Times run from the call to the rows
// being shown and laid out; a cold open starts with the rows of the cleared
// caches already deleted (timed on their own). A large category shows its
// first page first and builds its next rows while the loop idles, the
// others as the view nears them: the open is timed to the first page, the
// idle build on its own (with its longest loop turn), then the rest with the
// view held at the foot of the list (with its longest loop turn); a warm
// open is to the page as left, a switch to a page whose rows are all built.
// TIVRA_BENCH_PROFILE=1 times the very first open of the process, which
// also loads fonts and glyphs.
// Last, on the search benches' library of 100,000 scripts in 200 categories
// of 500 (BenchScriptLibrary.h), all read into the data cache as the
// program does after its first page: switching quickly back and forth
// between two categories whose rows below the first page are still being
// built, timed from the call (with the bookmark read of the main window's
// category change) to the end of the first frame that paints rows of the
// new category (the first open of a category apart), with the disk quiet,
// then busy (a thread writing and flushing a file next to the database all
// the while, as in the search benches). TIVRA_BENCH_SWITCH=1 runs only that
// part, TIVRA_BENCH_WRAPPED=1 with the rows' texts wrapped.
// Offscreen; nothing is asserted.

#include "BenchScriptLibrary.h"
#include "app/Application.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

double threadCpuMs();

// Tells when a frame of the main window has been painted: a top-level
// widget paints all its dirty children in one UpdateRequest.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    QWidget *watchedPage = nullptr;   // rows painted on this page count
    bool watchedRowPainted = false;
    qint64 framePaintedNs = -1;       // on `clock`, at the end of a frame that painted them
    double framePaintedCpuMs = 0;     // the GUI thread's CPU time then
    QElapsedTimer clock;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && watchedPage) {
            auto *row = qobject_cast<ScriptListItem *>(receiver);
            if (row && row->parentWidget() == watchedPage)
                watchedRowPainted = true;
        }
        const bool result = QApplication::notify(receiver, event);
        if (type == QEvent::UpdateRequest && watchedRowPainted && framePaintedNs < 0 && receiver->isWidgetType()
            && static_cast<QWidget *>(receiver)->isWindow())
        {
            framePaintedNs = clock.nsecsElapsed();
            framePaintedCpuMs = threadCpuMs();
        }
        return result;
    }
};

// Bytes of the heap in use (glibc): unlike the resident size it goes down
// again when the caches let go of their rows (the pages they let go of are
// taken apart first).
qint64 heapInUseKiB(ScriptManager *manager)
{
#if defined(__GLIBC__)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    manager->finishPageTeardown();
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd) / 1024;
#else
    Q_UNUSED(manager);
    return -1;
#endif
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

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

QString text(QRandomGenerator &rng, int chars)
{
    QString s;
    s.reserve(chars);
    for (int i = 0; i < chars; ++i)
        s += QChar(0x4E00 + int(rng.bounded(3000)));
    return s;
}

// Categories with the given script counts; their ids in order.
QList<int> fill(DatabaseManager *db, const QList<int> &sizes)
{
    QRandomGenerator rng(7);
    QSqlQuery q(db->database());
    db->beginTransaction();
    QList<int> ids;
    for (int c = 0; c < sizes.size(); ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("分类%1").arg(c + 1));
        q.addBindValue(c + 1);
        q.exec();
        ids << q.lastInsertId().toInt();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, item_type) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    for (int c = 0; c < sizes.size(); ++c) {
        for (int i = 0; i < sizes.at(c); ++i) {
            const QString plain = text(rng, 40 + int(rng.bounded(160)));
            q.addBindValue(ids.at(c));
            q.addBindValue(text(rng, 4 + int(rng.bounded(10))));
            q.addBindValue(plain);
            q.addBindValue(QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(plain));
            q.addBindValue(i + 1);
            q.addBindValue(i % 25 == 0 ? 1 : 0);
            q.exec();
        }
    }
    db->commitTransaction();
    return ids;
}

struct Bench
{
    QMainWindow window;
    QScrollArea *area = nullptr;
    ScriptManager *manager = nullptr;

    Bench()
    {
        window.resize(480, 800);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        auto *container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        area->setWidget(container);
        window.setCentralWidget(area);
        manager = new ScriptManager(nullptr, nullptr, &window, &window);
        manager->setScriptWidgets(area, container, layout);
        window.show();
        QCoreApplication::processEvents();
    }

    // Milliseconds from the call to the category's rows shown and laid out;
    // the GUI thread's own CPU time of that span in lastCpuMs (a figure that
    // other load on the machine disturbs less).
    double lastCpuMs = 0;
    double open(int categoryId)
    {
        QSignalSpy shown(manager, &ScriptManager::scriptsUpdated);
        const double cpuStart = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        manager->loadScripts(categoryId);
        while (shown.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();   // the deferred width refresh and the layout
        const double elapsed = timer.nsecsElapsed() / 1e6;
        lastCpuMs = threadCpuMs() - cpuStart;
        return elapsed;
    }

    // Milliseconds until the rows of a large category beyond its first page
    // are all built (they come in idle slices after the first page).
    // The longest single turn of the event loop meanwhile in lastStallMs
    // (what the rows' slices and their repaints keep the person waiting).
    double lastStallMs = 0;
    double lastStallCpuMs = 0;   // the GUI thread's own CPU time of the longest turn
    double completeRows()
    {
        QElapsedTimer timer;
        timer.start();
        lastStallMs = 0;
        lastStallCpuMs = 0;
        while (manager->isBuildingPendingRows()) {
            QElapsedTimer turn;
            turn.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lastStallMs = qMax(lastStallMs, turn.nsecsElapsed() / 1e6);
            lastStallCpuMs = qMax(lastStallCpuMs, threadCpuMs() - cpu);
        }
        QCoreApplication::processEvents();
        return timer.nsecsElapsed() / 1e6;
    }

    // Milliseconds until the rows of a large category still to come after
    // the idle build (those far below the view) are all built, the view held
    // at the foot of the list as they arrive; the longest loop turn
    // meanwhile in lastStallMs.
    double scrollToEnd()
    {
        QElapsedTimer timer;
        timer.start();
        lastStallMs = 0;
        lastStallCpuMs = 0;
        QScrollBar *bar = area->verticalScrollBar();
        while (manager->pendingRowCount() > 0) {
            QElapsedTimer turn;
            turn.start();
            const double cpu = threadCpuMs();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lastStallMs = qMax(lastStallMs, turn.nsecsElapsed() / 1e6);
            lastStallCpuMs = qMax(lastStallCpuMs, threadCpuMs() - cpu);
        }
        QCoreApplication::processEvents();
        bar->setValue(0);
        QCoreApplication::processEvents();
        return timer.nsecsElapsed() / 1e6;
    }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The page of the category's rows (the list's shown page once it is shown).
QWidget *pageOf(ScriptManager *manager, int categoryId)
{
    const QList<ScriptListItem *> rows = manager->scriptItems();
    if (manager->shownPageCategoryId() == categoryId && !rows.isEmpty())
        return rows.first()->parentWidget();
    return nullptr;
}

// Switches between categories of the search benches' library of 100,000
// scripts whose rows below the first page are still being built: pairs of
// categories never shown before, each switched back and forth `switchesPerPair`
// times with `dwellMs` of the event loop on each (the rows' idle build goes
// on meanwhile). A switch counts only when the category left still had rows
// to come; the goal is for a switch to a category shown before (its rows
// still coming too), the first open of each category is printed apart.
// Timed from the call to the end of the first frame that paints rows of the
// new category. TIVRA_BENCH_DWELL_MS sets the time on each category.
void benchSwitchWhileBuilding(BenchApplication &app, DatabaseManager *db)
{
    // The program's style and font (the rows' text is drawn with them);
    // TIVRA_BENCH_STYLED=1 adds its style sheet.
    prepareApplicationObject(app);
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_STYLED"))
        qApp->setStyleSheet(UIManager::applicationStyleSheet());
    // TIVRA_BENCH_WRAPPED=1: the rows' texts wrapped (the display the agent
    // can choose instead of one line per row).
    AppSettings::instance().setScriptSingleLineDisplay(!qEnvironmentVariableIsSet("TIVRA_BENCH_WRAPPED"));
    QElapsedTimer filling;
    filling.start();
    benchlib::fillCustomerService(db, 100000);
    const int categories = 100000 / 500;
    std::printf("switch while building: library of 100,000 scripts in %d categories filled in %.1f s\n", categories,
                filling.elapsed() / 1e3);
    std::fflush(stdout);

    Bench bench;
    bench.manager->preloadAllScripts(false);
    while (bench.manager->isPreloadRunning() || bench.manager->cachedScripts(categories).isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    ScriptModel *model = bench.manager->scriptModel();

    const auto dwell = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    // The category change as the main window does it, to the frame painted;
    // the GUI thread's CPU time of it in lastCpuMs.
    double lastCpuMs = 0;
    const auto switchTo = [&](int categoryId) {
        app.watchedPage = nullptr;
        app.watchedRowPainted = false;
        app.framePaintedNs = -1;
        const double cpuStart = threadCpuMs();
        app.clock.start();
        bench.manager->loadScripts(categoryId);
        if (model)
            model->getBookmarksByCategory(categoryId);
        for (;;) {
            if (!app.watchedPage)
                app.watchedPage = pageOf(bench.manager, categoryId);
            if (app.framePaintedNs >= 0) {
                lastCpuMs = app.framePaintedCpuMs - cpuStart;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        app.watchedPage = nullptr;
        return app.framePaintedNs / 1e6;
    };

    constexpr int pairs = 40;
    constexpr int switchesPerPair = 6;
    const int dwellMs = qEnvironmentVariableIsSet("TIVRA_BENCH_DWELL_MS")
                            ? qEnvironmentVariableIntValue("TIVRA_BENCH_DWELL_MS")
                            : 40;
    const auto line = [](const char *what, const QList<double> &ms) {
        if (ms.isEmpty())
            return;
        const benchlib::Stats s = benchlib::stats(ms);
        std::printf("  %-44s median %6.1f ms  min %6.1f  p90 %6.1f  max %6.1f  (%d switches)\n", what, s.median, s.min,
                    s.p90, s.max, int(ms.size()));
    };
    benchlib::BusyDisk busy(QFileInfo(db->database().databaseName()).absolutePath());
    int firstPair = 0;
    for (const bool busyDisk : {false, true}) {
        if (busyDisk && !busy.start())
            std::printf("switch while building: cannot start the disk writer\n");
        const qint64 fsyncsBefore = busy.fsyncs();
        QList<double> toKept, toKeptCpu, toNew;
        for (int p = firstPair; p < firstPair + pairs; ++p) {
            const int a = 1 + (2 * p) % categories, b = 2 + (2 * p) % categories;
            switchTo(a);
            dwell(dwellMs);
            for (int i = 0; i < switchesPerPair; ++i) {
                const int to = i % 2 ? a : b;
                const bool leftBuilding = bench.manager->pendingRowCount() > 0;
                const bool kept = bench.manager->hasItemCache(to);
                const double ms = switchTo(to);
                if (leftBuilding && kept) {
                    toKept << ms;
                    toKeptCpu << lastCpuMs;
                } else if (leftBuilding) {
                    toNew << ms;
                }
                dwell(dwellMs);
            }
        }
        firstPair += pairs;
        std::printf("switch while building: 100,000 scripts, %d ms on each category, disk %s, load %s\n", dwellMs,
                    busyDisk ? "busy" : "quiet", qPrintable(benchlib::loadAverage()));
        line("back and forth, both with rows to come", toKept);
        line("  the same, cpu of the GUI thread", toKeptCpu);
        std::printf("  goal for these: median <= 30 ms, max <= 50 ms\n");
        line("first open of a category (no goal)", toNew);
        if (busyDisk)
            std::printf("  %lld fsyncs by the disk writer meanwhile\n",
                        static_cast<long long>(busy.fsyncs() - fsyncsBefore));
        std::fflush(stdout);
        busy.stop();
    }
    bench.manager->clearAllCache();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_script_list");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    // TIVRA_BENCH_LOG=1 keeps the list's own timing lines.
    if (qEnvironmentVariableIsEmpty("TIVRA_BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // TIVRA_BENCH_STYLED=1 runs under the application's style sheet, as the
    // program does (each row then holds several times the memory).
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_STYLED"))
        qApp->setStyleSheet(UIManager::applicationStyleSheet());
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the bench database\n");
        return 1;
    }
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_SWITCH")) {
        benchSwitchWhileBuilding(app, db);
        return 0;
    }
    // TIVRA_BENCH_PROFILE=1 opens one category of 1,000 cold, then switches
    // between it and another of 1,000 (both whole) 60 times, nothing else:
    // a short run to profile.
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_PROFILE")) {
        const QList<int> ids = fill(db, {1000, 10, 1000});
        Bench bench;
        bench.open(ids.at(0));
        const double coldCpu = bench.lastCpuMs;
        bench.completeRows();
        bench.scrollToEnd();
        bench.open(ids.at(2));
        bench.completeRows();
        bench.scrollToEnd();
        QList<double> switchCpu;
        for (int i = 0; i < 60; ++i) {
            bench.open(ids.at(i % 2 ? 2 : 0));
            switchCpu << bench.lastCpuMs;
        }
        std::printf("profile: cpu cold 1,000 %.1f ms, switch %.1f ms\n", coldCpu, median(switchCpu));
        return 0;
    }
    // TIVRA_BENCH_PROFILE_REST=1 opens one category of 3,000 and waits for
    // all its rows, nothing else.
    if (qEnvironmentVariableIsSet("TIVRA_BENCH_PROFILE_REST")) {
        const QList<int> ids = fill(db, {3000});
        Bench bench;
        const double first = bench.open(ids.at(0));
        const double rest = bench.completeRows();
        std::printf("profile: first page %.1f ms, idle build %.1f ms later, longest loop turn %.1f ms (cpu %.1f)\n",
                    first, rest, bench.lastStallMs, bench.lastStallCpuMs);
        const double scrolled = bench.scrollToEnd();
        std::printf("profile: the other rows, the view at the foot, %.1f ms, longest loop turn %.1f ms (cpu %.1f)\n",
                    scrolled, bench.lastStallMs, bench.lastStallCpuMs);
        return 0;
    }
    QList<int> sizes{10, 1000, 3000, 1000, 1000, 40};
    for (int i = 0; i < 12; ++i)
        sizes << 250;
    const QList<int> ids = fill(db, sizes);
    const int cat10 = ids.at(0), cat1000 = ids.at(1), cat3000 = ids.at(2), switchA = ids.at(3), switchB = ids.at(4),
              prebuilt = ids.at(5);

    const qint64 baseline = residentKiB();
    {
        Bench bench;
        for (const auto &[label, id] : {std::pair<const char *, int>{"10", cat10}, {"1,000", cat1000}, {"3,000", cat3000}}) {
            const double cold = bench.open(id);
            const double coldCpu = bench.lastCpuMs;
            const double rest = bench.completeRows();
            const double stall = bench.lastStallMs;
            const double stallCpu = bench.lastStallCpuMs;
            const int idleRows = int(bench.manager->scriptItems().size());
            const int toCome = bench.manager->pendingRowCount();
            const double scrolled = toCome > 0 ? bench.scrollToEnd() : 0;
            const double scrollStall = toCome > 0 ? bench.lastStallMs : 0;
            const double scrollStallCpu = toCome > 0 ? bench.lastStallCpuMs : 0;
            bench.open(cat10 == id ? cat1000 : cat10);   // away
            bench.completeRows();
            const double warm = bench.open(id);
            std::printf("open a category of %6s scripts   cold %8.1f ms (cpu %7.1f)   warm (kept rows) %7.1f ms (cpu %6.1f)"
                        "   idle build %7.1f ms after the first page, %d rows (longest loop turn %5.1f ms, cpu %5.1f)\n",
                        label, cold, coldCpu, warm, bench.lastCpuMs, rest, idleRows, stall, stallCpu);
            if (toCome > 0)
                std::printf("    the other %d rows, the view held at the foot: %7.1f ms (longest loop turn %5.1f ms, cpu %5.1f)\n",
                            toCome, scrolled, scrollStall, scrollStallCpu);
            std::fflush(stdout);
            // The rows let go are deleted now, not inside the next cold open.
            QElapsedTimer clearing;
            clearing.start();
            bench.manager->clearAllCache();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            bench.manager->finishPageTeardown();
            std::printf("    then clearing the caches and deleting their rows       %8.1f ms\n",
                        clearing.nsecsElapsed() / 1e6);
        }

        // A page prebuilt in the background is shown without building.
        bench.open(cat10);
        bench.manager->preloadPriorityScripts({prebuilt});
        bench.manager->schedulePrebuildLargeCategories();
        while (bench.manager->isPrebuildActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("open a prebuilt page of 40 scripts         %8.1f ms\n", bench.open(prebuilt));

        // Both kept whole: every row built before the switching starts.
        bench.open(switchA);
        bench.completeRows();
        bench.scrollToEnd();
        bench.open(switchB);
        bench.completeRows();
        bench.scrollToEnd();
        QList<double> switches;
        QList<double> switchCpu;
        for (int i = 0; i < 20; ++i) {
            switches << bench.open(i % 2 ? switchB : switchA);
            switchCpu << bench.lastCpuMs;
        }
        std::printf("switch between two cached categories of 1,000   median %6.1f ms (cpu %5.1f)  max %6.1f ms (20 switches)\n",
                    median(switches), median(switchCpu), *std::max_element(switches.begin(), switches.end()));
        std::fflush(stdout);
        bench.manager->clearAllCache();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    {
        Bench bench;
        const qint64 before = residentKiB();
        const qint64 heapBefore = heapInUseKiB(bench.manager);
        for (int i = 6; i < ids.size(); ++i)
            bench.open(ids.at(i));
        const qint64 atLimit = residentKiB();
        const qint64 heapAtLimit = heapInUseKiB(bench.manager);
        std::printf("caches at their limits: %d categories, %d rows kept   heap +%lld KiB (%.1f KiB a row), "
                    "resident +%lld KiB (%lld KiB in all, %lld KiB before the list)\n",
                    int(bench.manager->itemCacheLru().size()), bench.manager->cachedItemCount(),
                    heapAtLimit - heapBefore, double(heapAtLimit - heapBefore) / qMax(1, bench.manager->cachedItemCount()),
                    atLimit - before, atLimit, baseline);
        // One more category of 3,000 rows: the limit evicts the others.
        bench.open(cat3000);
        const qint64 heapAfter = heapInUseKiB(bench.manager);
        std::printf("after opening 3,000 more:  %d categories, %d rows kept   heap +%lld KiB, resident %lld KiB\n",
                    int(bench.manager->itemCacheLru().size()), bench.manager->cachedItemCount(),
                    heapAfter - heapBefore, residentKiB());
        bench.manager->clearAllCache();
        std::printf("after clearing the caches:  heap +%lld KiB\n", heapInUseKiB(bench.manager) - heapBefore);
    }
    benchSwitchWhileBuilding(app, db);
    return 0;
}

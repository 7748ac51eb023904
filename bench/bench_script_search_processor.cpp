// Keyword search as the agent waits for it, through its two real callers,
// from the debounce firing to the rows painted, over an agent's library of
// customer-service replies (BenchScriptLibrary.h) of 100k scripts:
//
// box:   the main window's search box, from a category page of 500 scripts:
//        the text typed, the processor's debounce fires on the fake clock,
//        the search runs, the result list takes the ids; the clock stops at
//        the end of the event pass in which the list first drew its first
//        row (the no-results view for a query without hits), the window
//        flushed;
//        the run counts as failed unless the list's model then holds the id
//        of every hit (the view is handed them a slice at a time), has
//        fetched records and its first row lies in the viewport;
// box2:  the same while the hits of another query are shown (the agent
//        changes the query);
// dock:  the dock bar's search box: its debounce fires, the popup opens with
//        the hits; the clock stops at the end of the pass in which the
//        popup's list first painted its first row (a paint of the list before
//        its rows are laid out shows none and does not count; checked as the
//        box's). A query without hits closes the popup that showed the
//        previous query's hits: the clock stops when the bar is painted
//        without it.
// Query kinds (searchQueryKinds()): a common and a rare Chinese word, an ASCII
// word, two words, a word without hits, and "edit": the common word, with
// one script edited through the store while the debounce was pending (the
// cache refresh the write queued runs inside the measured search).
// Each kind is timed with the disk quiet, then busy: a thread writes and
// flushes (fsync) a file next to the database all the while (the flushes
// made are printed). Within each, the kinds and callers take turns,
// one run of each per round, so that a slow spell of the machine weighs on
// all of them alike. Every search also writes its query to the search
// history as the product does.
// Each line prints the median and the spread (min, p90, max) in ms, then the
// medians of the debounce's handler alone and of the time to the view's last
// repaint (a view that repaints the same rows once more); the search alone
// (the ranked ids, no view) is printed for comparison.
//
// The window system is the one Qt is given (offscreen unless QT_QPA_PLATFORM
// says otherwise; QT_QPA_PLATFORM=xcb with DISPLAY paints through an X server).
//
//   bench_script_search_processor [runs] [sizes=100000]     (runs: default 20)
//   TIVRA_BENCH_KIND=<kind> times that kind alone, TIVRA_BENCH_CALLER=<box|box2|dock>
//   that caller alone (for profiling); TIVRA_BENCH_WRAPPED=1 shows the search
//   box's rows wrapped (the display the agent can choose instead of one line
//   per row).

#include "BenchScriptLibrary.h"
#include "app/Application.h"
#include "core/AppSettings.h"
#include "dock/DockLibrary.h"
#include "dock/DockSearchBar.h"
#include "library/ScriptManager.h"
#include "library/ScriptSearchProcessor.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"
#include "support/TestEnvironment.h"
#include "ui/panels/ScriptResultModel.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchlib::loadAverage;
using benchlib::stats;

// Counts paints of the widgets the predicate accepts, anywhere in the program.
class PaintWatch : public QObject
{
public:
    void arm(std::function<bool(QWidget *)> accepts)
    {
        m_accepts = std::move(accepts);
        m_paints = 0;
    }
    int paints() const { return m_paints; }
    // A paint counted where no paint event tells it (a row the view drew).
    void count() { ++m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_accepts && watched->isWidgetType()
            && m_accepts(static_cast<QWidget *>(watched)))
            ++m_paints;
        return false;
    }

private:
    std::function<bool(QWidget *)> m_accepts;
    int m_paints = 0;
};

// The list's own delegate, wrapped: tells the watch when the first row is
// drawn, while armed.
class RowPaintWatch : public QStyledItemDelegate
{
public:
    RowPaintWatch(QAbstractItemDelegate *inner, PaintWatch *watch, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_inner(inner)
        , m_watch(watch)
    {
    }
    bool armed = false;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_inner->paint(painter, option, index);
        if (armed && index.row() == 0)
            m_watch->count();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate *m_inner;
    PaintWatch *m_watch;
};

bool within(QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

// When the watched widget was painted, in ms of `clock`: first, the end of
// the event pass that painted it first (the end of the debounce's handler
// where the handler's own delivery of posted events painted it); last, the
// end of the pass that painted it last, once nothing painted it again for
// 30 ms (the view repaints what it showed). -1 when nothing painted it
// within two seconds.
// TIVRA_BENCH_PERF_CTL=<fifo> has the profiler count only the timed steps
// (from the debounce to the first paint seen), with TIVRA_BENCH_PERF_ACK=<fifo>
// its answers: each command waits for the profiler's "ack", so that counting
// has begun before the step starts and has ended before the bench's own loop
// runs on (without the answers the profiler takes a command a few ms late and
// counts mostly that loop). The shell holds both fifos open:
//   mkfifo ctl ack; exec 8<>ctl 9<>ack
//   export TIVRA_BENCH_PERF_CTL=ctl TIVRA_BENCH_PERF_ACK=ack
//   perf record -D -1 --control fd:8,9 ... bench_script_search_processor
void perfControl(const char *command)
{
    static const int fd = [] {
        const QByteArray path = qgetenv("TIVRA_BENCH_PERF_CTL");
        return path.isEmpty() ? -1 : ::open(path.constData(), O_WRONLY);
    }();
    static const int ack = [] {
        const QByteArray path = qgetenv("TIVRA_BENCH_PERF_ACK");
        return path.isEmpty() || fd < 0 ? -1 : ::open(path.constData(), O_RDONLY);
    }();
    if (fd < 0)
        return;
    if (::write(fd, command, std::strlen(command)) < 0) {
        std::perror("TIVRA_BENCH_PERF_CTL");
        return;
    }
    // The answer is "ack\n" and a NUL (left to the next answer's read).
    for (char c = 0; ack >= 0 && c != '\n';) {
        if (::read(ack, &c, 1) != 1) {
            std::perror("TIVRA_BENCH_PERF_ACK");
            return;
        }
    }
}

// The timed step: the debounce's last millisecond and the paint after it
// (a function of its own, so a profiler can be told to count only it).
__attribute__((noinline)) void fireDebounce(tivra::platform::testing::FakePlatform &fake)
{
    fake.advance(1);
    // Not a tail call: the step keeps its own frame for a profiler's stacks.
    static volatile int steps = 0;
    steps = steps + 1;
}

struct Painted
{
    double first = -1;
    double last = -1;
};

__attribute__((noinline)) Painted untilPainted(const PaintWatch &watch, const QElapsedTimer &clock, double handlerEnd)
{
    Painted at;
    if (watch.paints()) {
        at.first = at.last = handlerEnd;
        perfControl("disable\n");
    }
    int seen = watch.paints();
    QElapsedTimer quiet;
    quiet.start();
    while (true) {
        QCoreApplication::processEvents();
        if (watch.paints() != seen) {
            seen = watch.paints();
            at.last = clock.nsecsElapsed() / 1e6;
            if (at.first < 0) {
                at.first = at.last;
                perfControl("disable\n");
            }
            quiet.restart();
        }
        if (at.first >= 0 && quiet.elapsed() >= 30)
            return at;
        if (at.first < 0 && clock.elapsed() > 2000) {
            perfControl("disable\n");
            return at;
        }
    }
}

// The list shows its first row: fetched, laid out within its viewport.
bool rowsShown(QListView *list)
{
    const auto *model = qobject_cast<const ScriptResultModel *>(list->model());
    return model && model->isHeld(0) && list->viewport()->rect().intersects(list->visualRect(model->index(0)));
}

// Lets queued work (layouts, the cache refresh, paints, the product's own
// short timers) run out: events are delivered for ms of real time, as the
// agent's typing takes it before the debounce fires.
void settle(int ms = 60)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

struct Figures
{
    QList<double> ms;
    // The part of ms the debounce's handler took (the search, the view's
    // set-up, and the paint where the handler's own flush of posted events
    // delivered it).
    QList<double> handler;
    // Up to the view's last repaint.
    QList<double> last;
    int failures = 0;
};

void print(const char *caller, const char *kind, const QString &query, int hits, const Figures &f, const char *disk,
           qint64 fsyncs)
{
    const benchlib::Stats s = stats(f.ms);
    std::printf("%-6s %-6s %-14s hits %6d  disk %-5s  median %6.2f ms  min %6.2f  p90 %6.2f  max %6.2f  (%lld runs",
                caller, kind, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, disk, s.median, s.min,
                s.p90, s.max, static_cast<long long>(f.ms.size()));
    if (!f.handler.isEmpty())
        std::printf(", handler median %.2f, last repaint median %.2f", stats(f.handler).median,
                    stats(f.last).median);
    if (fsyncs >= 0)
        std::printf(", %lld fsyncs meanwhile", static_cast<long long>(fsyncs));
    if (f.failures)
        std::printf(", %d NOT PAINTED OR WRONG ROWS", f.failures);
    std::printf(")  (goal <= 5 ms)\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;qt.qpa.*=false");
    tivra::test::prepareIsolatedEnvironment("bench_script_search_processor");
    QApplication app(argc, argv);
    // The program's style, font and text rendering.
    prepareApplicationObject(app);
    qSetMessagePattern(QStringLiteral("%{message}"));
    // One-line rows, as the program shows them unless the agent chose
    // wrapped ones (TIVRA_BENCH_WRAPPED=1: the search box's rows wrapped).
    AppSettings::instance().setScriptSingleLineDisplay(!qEnvironmentVariableIsSet("TIVRA_BENCH_WRAPPED"));
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the bench database\n");
        return 1;
    }
    int runs = 20;
    QList<int> sizes{100000};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("sizes=")) {
            sizes.clear();
            for (const QByteArray &n : arg.mid(6).split(','))
                sizes << n.toInt();
        } else {
            runs = qMax(1, arg.toInt());
        }
    }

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
    window.setGeometry(20, 40, 480, 560);
    ScriptManager manager(&controller, nullptr, &window);
    manager.setScriptWidgets(area, container, layout);
    manager.setSearchBox(box);
    window.show();
    manager.searchProcessor();

    // The dock bar beside the window, searching the same library.
    ControllerDockLibrary dockLibrary(&controller);
    DockSearchBar bar(&controller);
    bar.setLibrary(&dockLibrary);
    bar.setBarWidth(480);
    bar.move(520, 40);
    bar.resize(480, bar.windowHeight());
    bar.show();

    PaintWatch watch;
    app.installEventFilter(&watch);
    auto *dockRows = new RowPaintWatch(bar.resultList()->itemDelegate(), &watch, bar.resultList());
    bar.resultList()->setItemDelegate(dockRows);
    benchlib::BusyDisk busy(QFileInfo(db->database().databaseName()).absolutePath());
    settle();

    std::printf("window system: %s; load average at start: %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(loadAverage()));
    QList<benchlib::QueryKind> kinds = benchlib::searchQueryKinds();
    kinds.append({"edit", kinds.first().query});
    // TIVRA_BENCH_KIND=<name> times that kind alone (for profiling).
    const QByteArray onlyKind = qgetenv("TIVRA_BENCH_KIND");
    // TIVRA_BENCH_CALLER=box|box2|dock times that caller alone.
    const QByteArray onlyCaller = qgetenv("TIVRA_BENCH_CALLER");
    const auto timed = [&](const char *caller) { return onlyCaller.isEmpty() || onlyCaller == caller; };
    for (const int scripts : sizes) {
        benchlib::fillCustomerService(db, scripts);
        controller.clearScriptCache();
        controller.searchScriptIds(kinds.first().query);   // the cache, built once
        std::printf("--- %d scripts (load average %s)\n", scripts, qPrintable(loadAverage()));
        QRandomGenerator rng{uint(scripts)};
        const auto editOne = [&] {
            Script s = controller.getScriptById(1 + int(rng.bounded(scripts)));
            s.title += QStringLiteral("改");
            controller.updateScriptLocalOnly(s);
        };
        // The debounce's last millisecond, then the paint the watch waits for.
        const auto timeDebounce = [&](Figures *figures) {
            perfControl("enable\n");
            QElapsedTimer t;
            t.start();
            fireDebounce(fake);
            const double handler = t.nsecsElapsed() / 1e6;
            const Painted at = untilPainted(watch, t, handler);
            const bool painted = at.first >= 0;
            figures->handler << handler;
            figures->ms << (painted ? at.first : 2000.0);
            figures->last << (painted ? at.last : 2000.0);
            return painted;
        };
        const auto hitsOf = [&](const QString &query) { return int(controller.searchScriptIds(query).size()); };
        // The agent looks at a category page when the search starts; clearing
        // the box brings it back.
        manager.loadScriptsImmediately(1);
        settle();

        for (const bool busyDisk : {false, true}) {
            const char *disk = busyDisk ? "busy" : "quiet";
            if (busyDisk && !busy.start()) {
                std::fprintf(stderr, "cannot start the disk writer\n");
                return 1;
            }
            // One figure of each kind and caller after another, round after
            // round: a slow spell of the machine (another program's burst, the
            // disk's interrupts taken on the GUI thread's processor) falls on
            // every kind alike instead of on the few timed during it.
            struct Timed
            {
                const benchlib::QueryKind *kind;
                bool edit;
                int hits;
                QList<double> searchOnly;
                Figures box, box2, dock;
                qint64 boxFsyncs = 0, box2Fsyncs = 0, dockFsyncs = 0;
            };
            std::vector<Timed> timedKinds;
            for (const benchlib::QueryKind &kind : std::as_const(kinds)) {
                if (onlyKind.isEmpty() || onlyKind == kind.name)
                    timedKinds.push_back({&kind, qstrcmp(kind.name, "edit") == 0, hitsOf(kind.query), {}, {}, {}, {}});
            }
            // The search box, from the category page, or from the hits of
            // another query: one run.
            const auto timeBox = [&](const Timed &k, bool fromResults, Figures &figures) {
                const QString &query = k.kind->query;
                if (fromResults) {
                    box->setText(QStringLiteral("退款"));
                    manager.handleSearchInput(box->text());
                    fake.advance(ScriptSearchProcessor::kDebounceMs);
                    settle();
                }
                box->setText(query);
                manager.handleSearchInput(query);
                fake.advance(ScriptSearchProcessor::kDebounceMs - 1);
                settle();
                if (k.edit)
                    editOne();
                ScriptSearchResultList *list = manager.searchResultList();
                // The rows count once the list drew its first one, as the
                // dock's do.
                RowPaintWatch *rowsWatch = list ? dynamic_cast<RowPaintWatch *>(list->itemDelegate()) : nullptr;
                if (list && !rowsWatch) {
                    rowsWatch = new RowPaintWatch(list->itemDelegate(), &watch, list);
                    list->setItemDelegate(rowsWatch);
                }
                if (rowsWatch)
                    rowsWatch->armed = k.hits > 0;
                if (k.hits)
                    watch.arm({});
                else
                    watch.arm([area](QWidget *w) {
                        return within(w, area)
                            && (w->objectName() == QLatin1String("noResultsWidget")
                                || (w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("noResultsWidget")));
                    });
                const bool painted = timeDebounce(&figures);
                if (rowsWatch)
                    rowsWatch->armed = false;
                const int rows = manager.isShowingSearchResults() && list ? list->resultModel()->hitCount() : 0;
                if (!painted || rows != (k.edit ? hitsOf(query) : k.hits) || (rows && !rowsShown(list)))
                    ++figures.failures;
                box->clear();
                manager.handleSearchInput(QString());
                settle();
            };
            // The dock bar, from the phrase strip (a query without hits: from
            // the popup of the common word's hits): one run.
            QLineEdit *input = bar.searchInput();
            const auto timeDock = [&](const Timed &k, Figures &figures) {
                const QString &query = k.kind->query;
                if (!k.hits) {
                    input->setText(kinds.first().query);
                    fake.advance(1000);
                    settle();
                }
                input->setText(query);
                fake.advance(499);
                settle();
                if (k.edit)
                    editOne();
                QListView *list = bar.resultList();
                dockRows->armed = k.hits > 0;
                if (k.hits)
                    watch.arm({});
                else
                    watch.arm([&bar, input](QWidget *w) { return within(w, &bar) && !within(w, input); });
                const bool painted = timeDebounce(&figures);
                dockRows->armed = false;
                const int rows = bar.resultContainer()->isVisible() ? bar.resultModel()->hitCount() : 0;
                if (!painted || rows != (k.edit ? hitsOf(query) : k.hits) || (rows && !rowsShown(list)))
                    ++figures.failures;
                input->setText(QString());
                settle();
            };
            // The flushes the disk writer made during one caller's runs.
            const auto counted = [&](qint64 *fsyncs, auto &&run) {
                const qint64 before = busy.fsyncs();
                run();
                *fsyncs += busy.fsyncs() - before;
            };
            for (int i = 0; i < runs; ++i) {
                for (Timed &k : timedKinds) {
                    QElapsedTimer t;
                    t.start();
                    controller.searchScriptIds(k.kind->query);
                    k.searchOnly << t.nsecsElapsed() / 1e6;
                    if (timed("box"))
                        counted(&k.boxFsyncs, [&] { timeBox(k, false, k.box); });
                    if (timed("box2"))
                        counted(&k.box2Fsyncs, [&] { timeBox(k, true, k.box2); });
                    if (timed("dock"))
                        counted(&k.dockFsyncs, [&] { timeDock(k, k.dock); });
                }
            }
            for (const Timed &k : timedKinds) {
                const char *name = k.kind->name;
                const QString &query = k.kind->query;
                print("search", name, query, k.hits, Figures{k.searchOnly, {}, {}, 0}, disk, -1);
                if (timed("box"))
                    print("box", name, query, k.hits, k.box, disk, busyDisk ? k.boxFsyncs : -1);
                if (timed("box2"))
                    print("box2", name, query, k.hits, k.box2, disk, busyDisk ? k.box2Fsyncs : -1);
                if (timed("dock"))
                    print("dock", name, query, k.hits, k.dock, disk, busyDisk ? k.dockFsyncs : -1);
            }
            busy.stop();
        }
    }
    SearchHistoryStore::waitForPendingWrites();
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}

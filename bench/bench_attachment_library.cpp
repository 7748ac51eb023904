// The attachment library (the sidebar's file browser) with 20,000 files in the
// signed-in user's attachments folder, and the thumbnail of a 4000 x 3000
// picture. Three runs of each figure; medians are printed with the machine's
// load average.
//
// Library: the panel is opened and the folder loaded, then one file is
// dropped on the list, one deleted and the columns mode switched. For each
// step: the time the GUI thread spends in the call, the list's own layout
// pass (QListView::doItemsLayout), and the longest gap of an event-loop probe
// (a 2 ms timer) from the step until the list has settled.
//
// Big drops: 200 files of 1 MiB and one file of 300 MiB dropped into an
// empty library: the drop call, the longest gap of the probe until every
// byte has arrived, and the time until then.
//
// Thumbnail: a 4000 x 3000 JPEG and PNG are asked of the thumbnail cache:
// the GUI thread's time in the request, the time until the thumbnail is
// ready, the probe's longest gap meanwhile, and a second request (cached).
// Offscreen; nothing is asserted. TIVRA_BENCH_EVENTS=1 names the slow events,
// TIVRA_BENCH_PROFILE_LAYOUT=1 repeats the layout pass 200 times and stops
// (for a profiler), TIVRA_BENCH_SKIP_LIBRARY=1 runs the thumbnails only.

#include "app/FileBrowserSettings.h"
#include "storage/ImageFileManager.h"
#include "ui/panels/AttachmentFolderModel.h"
#include "support/TestEnvironment.h"
#include "ui/panels/FileBrowserListView.h"
#include "ui/panels/FileBrowserWidget.h"
#include "ui/panels/InternalSidebar.h"
#include "ui/panels/ThumbnailProvider.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFiles = 20000;
constexpr int kRuns = 3;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The longest gap between two ticks of a 2 ms timer: how long the GUI
// thread kept the event loop from running.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Runs the event loop until `done` holds (checked every millisecond) and
// then `settleMs` longer; false on a timeout.
bool runUntil(const std::function<bool()> &done, int settleMs = 300, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (doneAt < 0 && done())
            doneAt = clock.elapsed();
        if ((doneAt >= 0 && clock.elapsed() - doneAt >= settleMs) || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    return doneAt >= 0;
}

void writeFiles(const QString &folder)
{
    QRandomGenerator rng(47);
    QImage small(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < kFiles; ++i) {
        QString name;
        const int kind = int(rng.bounded(10));
        if (kind < 6)
            name = QStringLiteral("报价单_%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        else if (kind < 9)
            name = QStringLiteral("customer-reply-template-%1-%2.docx").arg(i).arg(rng.bounded(100000));
        else
            name = QStringLiteral("img_%1.png").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        if (name.endsWith(QLatin1String(".png"))) {
            small.fill(QColor::fromHsv(int(rng.bounded(360)), 200, 200));
            small.save(path);
        } else {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
    }
}

QImage bigPicture()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 200));
    gradient.setColorAt(1, QColor(240, 180, 40));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator rng(5);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv(int(rng.bounded(360)), 180, 220));
        painter.drawEllipse(QPoint(int(rng.bounded(4000)), int(rng.bounded(3000))), 60, 40);
    }
    return image;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Times every event the GUI thread handles: the longest one in thread CPU
// time tells what a stall would be on an idle machine (the wall-time probe
// also counts the time the shared machine gave to others).
// TIVRA_BENCH_EVENTS=1 names each event over 40 ms of wall time.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        const QByteArray name = m_log ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        const int type = int(event->type());
        const bool result = QApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        m_longestCpuMs = std::max(m_longestCpuMs, threadCpuMs() - cpuStart);
        --m_depth;
        if (m_log && ms > 40)
            std::printf("    (event %d to %s: %.1f ms)\n", type, name.constData(), ms);
        return result;
    }
    double takeLongestCpuMs()
    {
        const double longest = m_longestCpuMs;
        m_longestCpuMs = 0;
        return longest;
    }

private:
    bool m_log = qEnvironmentVariableIsSet("TIVRA_BENCH_EVENTS");
    int m_depth = 0;
    double m_longestCpuMs = 0;
};

TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

struct Step
{
    QList<double> callMs;
    QList<double> layoutMs;
    QList<double> stallMs;
    QList<double> eventCpuMs;
};

void print(const char *label, const Step &s)
{
    std::printf("  %-14s call %7.1f ms   layout pass %6.1f ms   longest GUI stall %7.1f ms"
                "   longest event (GUI thread CPU) %6.1f ms\n",
                label, median(s.callMs), median(s.layoutMs), median(s.stallMs), median(s.eventCpuMs));
}

double layoutPass(QListView *view)
{
    QElapsedTimer t;
    t.start();
    view->doItemsLayout();
    return t.nsecsElapsed() / 1e6;
}

void benchLibrary(const QString &library, const QString &outside)
{
    Step load, drop, remove, columns;
    int rowsSeen = 0;
    for (int run = 0; run < kRuns; ++run) {
        FileBrowserSettings::instance()->setTwoColumns(false);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QWidget(&window), 1);
        auto *sidebar = new InternalSidebar(&window);
        row->addWidget(sidebar);
        window.resize(700, 800);
        window.show();
        QCoreApplication::processEvents();
        FileBrowserWidget *browser = sidebar->fileBrowser();
        AttachmentFolderModel *model = browser->model();
        const auto rows = [&] { return model->rowCount(model->index(browser->currentPath())); };
        StallProbe probe;

        // Open the panel: the list is built and the folder loaded.
        probe.start();
        timedApp()->takeLongestCpuMs();
        QElapsedTimer clock;
        clock.start();
        sidebar->showSidebar();
        double call = clock.nsecsElapsed() / 1e6;
        runUntil([&] { return browser->listView() && rows() == kFiles; }, 500);
        load.callMs << call;
        load.stallMs << probe.stopMs();
        load.eventCpuMs << timedApp()->takeLongestCpuMs();
        load.layoutMs << layoutPass(browser->listView());
        rowsSeen = rows();
        if (qEnvironmentVariableIsSet("TIVRA_BENCH_PROFILE_LAYOUT")) {
            for (int i = 0; i < 200; ++i)
                layoutPass(browser->listView());
            return;
        }

        // A drop of one file from outside.
        const QString dropped = outside + QStringLiteral("/dropped_%1.txt").arg(run);
        {
            QFile f(dropped);
            f.open(QIODevice::WriteOnly);
            f.write("dropped");
        }
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        QWidget *viewport = browser->listView()->viewport();
        probe.start();
        timedApp()->takeLongestCpuMs();
        clock.restart();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropEvent);
        call = clock.nsecsElapsed() / 1e6;
        runUntil([&] { return rows() == kFiles + 1; });
        drop.callMs << call;
        drop.stallMs << probe.stopMs();
        drop.eventCpuMs << timedApp()->takeLongestCpuMs();
        drop.layoutMs << layoutPass(browser->listView());

        // Delete that file again (confirmed).
        probe.start();
        timedApp()->takeLongestCpuMs();
        clock.restart();
        browser->deleteFile(library + QStringLiteral("/dropped_%1.txt").arg(run));
        call = clock.nsecsElapsed() / 1e6;
        runUntil([&] { return rows() == kFiles; });
        remove.callMs << call;
        remove.stallMs << probe.stopMs();
        remove.eventCpuMs << timedApp()->takeLongestCpuMs();
        remove.layoutMs << layoutPass(browser->listView());

        // Two columns.
        probe.start();
        timedApp()->takeLongestCpuMs();
        clock.restart();
        browser->findChild<QPushButton *>(QStringLiteral("fileBrowserColumnsButton"))->click();
        call = clock.nsecsElapsed() / 1e6;
        runUntil([] { return true; });
        columns.callMs << call;
        columns.stallMs << probe.stopMs();
        columns.eventCpuMs << timedApp()->takeLongestCpuMs();
        columns.layoutMs << layoutPass(browser->listView());
        QFile::remove(dropped);
    }
    std::printf("attachment library, %d files (rows listed %d), medians of %d runs, load %s\n", kFiles, rowsSeen, kRuns,
                qPrintable(loadAverage()));
    print("open + load", load);
    print("drop", drop);
    print("delete", remove);
    print("column change", columns);
    std::fflush(stdout);
}

// Big drops into an empty library: 200 files of 1 MiB, then one file of
// 300 MiB. For each: the time the GUI thread spends in the drop, the
// longest gap of the event-loop probe until every byte has arrived, and the
// time until then.
void benchBulkDrops(const QString &outside)
{
    ImageFileManager::instance()->setCurrentUser(48, QStringLiteral("drops"));
    const QString library = ImageFileManager::instance()->getAttachmentsDirectory();
    QDir(library).removeRecursively();
    QDir().mkpath(library);
    const QString source = outside + QStringLiteral("/drops");
    QDir().mkpath(source);
    const QByteArray mebibyte(1 << 20, 'x');
    QStringList many;
    for (int i = 0; i < 200; ++i) {
        many << source + QStringLiteral("/part_%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(many.last());
        f.open(QIODevice::WriteOnly);
        f.write(mebibyte);
    }
    const QString big = source + QStringLiteral("/big.bin");
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 300; ++i)
            f.write(mebibyte);
    }
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto *sidebar = new InternalSidebar(&window);
    row->addWidget(sidebar);
    window.resize(400, 800);
    window.show();
    sidebar->showSidebar();
    QCoreApplication::processEvents();
    FileBrowserWidget *browser = sidebar->fileBrowser();
    browser->ensureListView();
    runUntil([] { return true; }, 200);
    auto bytesIn = [&] {
        qint64 total = 0;
        for (const QFileInfo &info : QDir(library).entryInfoList(QDir::Files))
            total += info.size();
        return total;
    };
    struct Case
    {
        const char *label;
        QStringList files;
        qint64 bytes;
    };
    const QList<Case> cases = {{"drop 200 x 1 MiB", many, 200LL << 20}, {"drop 1 x 300 MiB", {big}, 300LL << 20}};
    for (const Case &c : cases) {
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : c.files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QWidget *viewport = browser->listView() ? browser->listView()->viewport()
                                                : browser->findChild<QWidget *>(QStringLiteral("fileBrowserDropPlaceholder"));
        StallProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropEvent);
        const double call = clock.nsecsElapsed() / 1e6;
        const bool arrived = runUntil([&] { return bytesIn() == c.bytes; }, 300);
        std::printf("  %-18s drop call %7.1f ms   all in after %7.1f ms%s   longest GUI stall %7.1f ms\n", c.label, call,
                    clock.nsecsElapsed() / 1e6 - 300, arrived ? "" : " (NOT ALL)", probe.stopMs());
        std::fflush(stdout);
    }
    QDir(source).removeRecursively();
    QDir(library).removeRecursively();
}

void benchThumbnail(const QString &folder)
{
    const QImage image = bigPicture();
    for (const char *format : {"jpg", "png"}) {
        const QString path = folder + QStringLiteral("/big.") + QLatin1String(format);
        QList<double> requestMs, readyMs, stallMs, againMs;
        int decodesAgain = 0;
        for (int run = 0; run < kRuns; ++run) {
            QFile::remove(path);
            image.save(path, format, 85);
            ThumbnailProvider *cache = ThumbnailProvider::instance();
            cache->clear();
            const QFileInfo info(path);
            StallProbe probe;
            probe.start();
            QElapsedTimer clock;
            clock.start();
            cache->request(info);
            requestMs << clock.nsecsElapsed() / 1e6;
            runUntil([&] { return cache->lookup(info).state != ThumbnailProvider::Pending; }, 0);
            readyMs << clock.nsecsElapsed() / 1e6;
            stallMs << probe.stopMs();
            const int decodes = cache->decodeCount();
            clock.restart();
            const ThumbnailProvider::Entry again = cache->request(info);
            againMs << clock.nsecsElapsed() / 1e6;
            if (again.state != ThumbnailProvider::Ready)
                std::printf("  (%s: no thumbnail made)\n", format);
            decodesAgain += cache->decodeCount() - decodes;
        }
        std::printf("thumbnail of a 4000 x 3000 %s, medians of %d runs, load %s\n", format, kRuns,
                    qPrintable(loadAverage()));
        std::printf("  request on the GUI thread %6.2f ms   ready after %7.1f ms   longest GUI stall %6.1f ms\n",
                    median(requestMs), median(readyMs), median(stallMs));
        std::printf("  second request %6.3f ms, decodes %d\n", median(againMs), decodesAgain);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_attachment_library");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TIVRA_BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    FileBrowserWidget::setAsker([](QWidget *, const QString &, const QString &) { return true; });
    ImageFileManager::instance()->setCurrentUser(47, QStringLiteral("bench"));
    const QString library = ImageFileManager::instance()->getAttachmentsDirectory();
    QDir().mkpath(library);
    QTemporaryDir outside;
    QElapsedTimer clock;
    clock.start();
    writeFiles(library);
    std::printf("(%d files written in %.1f s)\n", kFiles, clock.elapsed() / 1e3);
    if (!qEnvironmentVariableIsSet("TIVRA_BENCH_SKIP_LIBRARY"))
        benchLibrary(library, outside.path());
    std::printf("big drops into the attachment library, load %s\n", qPrintable(loadAverage()));
    benchBulkDrops(outside.path());
    benchThumbnail(outside.path());
    return 0;
}

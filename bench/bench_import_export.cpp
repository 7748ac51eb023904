// Files at library size: export, import, backup and restore of a generated
// library (default 100,000 scripts and 2,000 pictures; the sizes are the two
// arguments: bench_import_export [scripts] [pictures]).
//
// For each step it prints the time, the memory the step needed above the
// process before it (the peak resident size of the step less the resident
// size at its start), the longest pause of the event loop (a 10 ms timer:
// how long the window could not repaint) and, for the imports, the longest
// time the progress text stood still.
//
// - export: workbook (xlsx and CSV) and backup file, through the export entry
//   with its progress box (offscreen);
// - reading: the workbook and CSV readers on the exported files, beside a
//   Python spreadsheet library (openpyxl, read-only mode) reading every cell
//   of the same workbook, when python3-openpyxl is installed: the streaming
//   reader over every cell (the same work), then the readers to the records
//   the import takes (ImportScript); the round trip is checked cell for
//   cell (group, category, title, text); and a careless CSV of 50 MB whose
//   quote opened in one row never closes (the memory a record may cost);
// - import: the exported workbook into an empty profile against the
//   devserver, with the cloud phase split into the time spent waiting for
//   the devserver and the client's own share, and the local write-back
//   beside a raw SQLite insert of the same rows (prepared once, one
//   transaction, rolled back);
// - restore: the backup file into another empty profile, the same way.
//
// TIVRA_BENCH_SKIP_CLOUD=1 leaves out the two steps against the devserver;
// TIVRA_BENCH_SCREENSHOTS=DIR shows the import's progress box and saves the
// screen every 3 s (run it on a display: Xvfb).
// Every pause of the event loop over 100 ms is listed with the progress text
// that stood when it began, the functions the GUI thread was found in, and
// how the pause divides into the thread's own work, its wait for a processor
// (the machine's load, not the program) and the rest (the disk, or another
// thread); the longest pause is also given less the wait for a processor.
// Nothing is asserted.

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportManager.h"
#include "importexport/LibraryExporter.h"
#include "importexport/XLSXImporter.h"
#include "importexport/XlsxWorkbook.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#define TIVRA_BENCH_STACKS 1
#endif

namespace {

QString cjk(QRandomGenerator &rng, int length)
{
    QString s;
    for (int i = 0; i < length; ++i) {
        const int r = int(rng.bounded(40));
        s += r == 0 ? QStringLiteral("\n") : r == 1 ? QStringLiteral("，") : r == 2 ? QStringLiteral(",\"")
                                                                                     : QString(QChar(0x4E00 + int(rng.bounded(20000))));
    }
    return s.trimmed();
}

void fill(DatabaseManager *db, int scripts, int pictures)
{
    QSqlQuery q(db->database());
    db->database().transaction();
    q.exec(QStringLiteral("INSERT INTO category_groups (name, sort_order) VALUES ('售后', 1), ('售前', 2)"));
    const int categories = qMax(1, scripts / 500);
    q.prepare(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, ?, ?)"));
    for (int c = 0; c < categories; ++c) {
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(1 + c % 2);
        q.addBindValue(c + 1);
        q.exec();
    }
    ImageFileManager *store = ImageFileManager::instance();
    QStringList images;
    for (int i = 0; i < pictures; ++i) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(QRandomGenerator(i).generate()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        images << store->saveImageFromData(bytes, QStringLiteral("png"));
    }
    QRandomGenerator rng(3);
    const int every = pictures > 0 ? qMax(1, scripts / pictures) : 0;
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, "
                             "sort_order, match_keywords) VALUES (?, ?, ?, '[]', ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        q.addBindValue(1 + i % categories);
        q.addBindValue(cjk(rng, 6).remove(QLatin1Char('\n')));
        q.addBindValue(cjk(rng, 80));
        q.addBindValue(every > 0 && i % every == 0 && i / every < pictures ? images.at(i / every) : QString());
        q.addBindValue(i / categories + 1);
        q.addBindValue(QStringLiteral("关键词%1\n词%2").arg(i % 50).arg(i % 7));
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO frequent_phrases (content, sort_order) VALUES (?, ?)"));
    for (int i = 0; i < 200; ++i) {
        q.addBindValue(QStringLiteral("常用短语%1").arg(i));
        q.addBindValue(i + 1);
        q.exec();
    }
    db->database().commit();
}

// "group|category|title|text" of every script in export order.
QStringList libraryRows(DatabaseManager *db)
{
    QStringList rows;
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("SELECT g.name, c.name, s.title, s.plain_content FROM scripts s JOIN categories c ON c.id = "
                          "s.category_id LEFT JOIN category_groups g ON g.id = c.group_id ORDER BY s.category_id, "
                          "s.sort_order, s.id"));
    while (q.next())
        rows << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString() + '|'
                    + XLSXImporter::htmlToPlainText(q.value(3).toString());
    return rows;
}

QStringList parsedRows(const QJsonArray &categories, const ImportScripts &scripts)
{
    QHash<int, QJsonObject> byId;
    for (const QJsonValue &v : categories)
        byId.insert(v.toObject().value(QLatin1String("id")).toInt(), v.toObject());
    QStringList rows;
    for (const ImportScript &s : scripts) {
        const QJsonObject c = byId.value(s.categoryId);
        rows << c.value(QLatin1String("group_name")).toString() + '|' + c.value(QLatin1String("name")).toString() + '|'
                    + s.title + '|' + s.plainContent;
    }
    return rows;
}

// ---- memory

qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The memory a step needs above the process before it: the peak resident
// size during the step less the resident size at its start.
class MemoryWatch
{
public:
    void start()
    {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // resets the peak (VmHWM)
        m_start = statusKiB("VmRSS");
    }
    qint64 aboveStartMiB() const { return (statusKiB("VmHWM") - m_start) / 1024; }

private:
    qint64 m_start = 0;
};

// ---- the event loop and the progress text

// The progress text last shown, for the stall list: a stall is put down to
// the step whose text stood when the event loop stopped turning.
QString g_currentText;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The calling thread's processor time and the time it waited for a
// processor (runnable, but others ran: the machine's load), in ms, from the
// scheduler's statistics; -1 when they cannot be read. A pause is then the
// thread's own work, the wait for a processor, and the rest: waiting for
// the disk or for another thread.
struct ThreadTimes
{
    qint64 cpuMs = -1;
    qint64 queuedMs = -1;
};

ThreadTimes threadTimes()
{
    ThreadTimes t;
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() >= 2) {
        t.cpuMs = parts.at(0).toLongLong() / 1000000;
        t.queuedMs = parts.at(1).toLongLong() / 1000000;
    }
    return t;
}

// Where the GUI thread is while its event loop stands still: a watchdog
// thread that finds the loop's 10 ms timer late by over 60 ms interrupts
// the GUI thread and takes its call stack (every 60 ms of the pause, at most
// three times). The stall list shows the functions of each sample.
class StackSampler
{
public:
    // One return address: the file it lies in and its offset there.
    struct Frame
    {
        QString module;
        quintptr offset = 0;
    };
    struct Sample
    {
        qint64 atMs = 0;
        QList<Frame> frames;
    };

    static StackSampler &instance()
    {
        static StackSampler sampler;
        return sampler;
    }
    void tick() { m_lastTick.store(steadyMs()); }
    // Samples are taken only while a step is measured.
    void arm(bool on)
    {
        tick();
        m_armed.store(on);
    }
    void start()
    {
#ifdef TIVRA_BENCH_STACKS
        if (m_thread.joinable())
            return;
        m_gui = pthread_self();
        struct sigaction action = {};
        action.sa_handler = [](int) {
            StackSampler &s = instance();
            s.m_depth.store(backtrace(s.m_frames, kDepth));
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        void *warm[4];
        backtrace(warm, 4); // loads the unwinder before a signal needs it
        tick();
        m_thread = std::thread([this] { watch(); });
#endif
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // "f(int) const" -> "f".
    static QString withoutArguments(QString name)
    {
        const int clone = int(name.indexOf(QLatin1String(" [clone")));
        if (clone > 0)
            name.truncate(clone);
        if (name.endsWith(QLatin1String(" const")))
            name.chop(6);
        if (!name.endsWith(QLatin1Char(')')))
            return name;
        int depth = 0;
        for (int i = int(name.size()) - 1; i >= 0; --i) {
            depth += name.at(i) == QLatin1Char(')') ? 1 : name.at(i) == QLatin1Char('(') ? -1 : 0;
            if (depth == 0)
                return name.left(i);
        }
        return name;
    }

    // The functions of a sample from the interrupted one outwards, up to the
    // event loop that ran them (names from the files' symbol tables, static
    // functions included, by addr2line).
    static QString describe(const Sample &sample)
    {
        static QHash<QString, QString> names; // "module@offset" -> function
        QHash<QString, QList<quintptr>> unknown;
        for (const Frame &f : sample.frames)
            if (!names.contains(f.module + '@' + QString::number(f.offset)))
                unknown[f.module].append(f.offset);
        for (auto it = unknown.cbegin(); it != unknown.cend(); ++it) {
            QStringList args{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), it.key()};
            for (quintptr offset : it.value())
                args << QStringLiteral("0x") + QString::number(offset, 16);
            QProcess tool;
            tool.start(QStringLiteral("addr2line"), args);
            tool.waitForFinished(30000);
            const QStringList lines = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
            for (int i = 0; i < it.value().size(); ++i) {
                QString name = withoutArguments(lines.value(2 * i));
                names.insert(it.key() + '@' + QString::number(it.value().at(i)), name);
            }
        }
        QStringList shown;
        for (const Frame &f : sample.frames) {
            const QString name = names.value(f.module + '@' + QString::number(f.offset));
            if (name == QLatin1String("main") || name.contains(QLatin1String("QEventLoop::exec"))
                || name.contains(QLatin1String("processEvents")) || name.endsWith(QLatin1String("::measure")))
                break;
            if (name.isEmpty() || name == QLatin1String("??"))
                continue;
            if (shown.isEmpty() || shown.last() != name)
                shown << name;
            if (shown.size() >= 9)
                break;
        }
        return shown.join(QStringLiteral(" < "));
    }

    QList<Sample> samplesBetween(qint64 from, qint64 to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<Sample> found;
        for (const Sample &s : std::as_const(m_samples))
            if (s.atMs >= from && s.atMs <= to)
                found << s;
        return found;
    }

private:
    static constexpr int kDepth = 48;
    void watch()
    {
#ifdef TIVRA_BENCH_STACKS
        qint64 sampledTick = -1;
        int taken = 0;
        qint64 lastSample = 0;
        while (!m_stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const qint64 last = m_lastTick.load();
            const qint64 now = steadyMs();
            // From 60 ms on: a pause just over 100 ms gets its sample too.
            if (!m_armed.load() || now - last <= 60)
                continue;
            if (sampledTick != last) {
                sampledTick = last;
                taken = 0;
            }
            if (taken >= 3 || now - lastSample < 60)
                continue;
            m_depth.store(-1);
            pthread_kill(m_gui, SIGUSR2);
            for (int i = 0; i < 50 && m_depth.load() < 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int depth = m_depth.load();
            if (depth <= 0)
                continue;
            ++taken;
            lastSample = now;
            Sample sample{now, {}};
            for (int i = 2; i < depth; ++i) { // below the handler and the signal frame
                Dl_info info {};
                if (dladdr(m_frames[i], &info) && info.dli_fname)
                    sample.frames.append({QString::fromLocal8Bit(info.dli_fname),
                                          quintptr(m_frames[i]) - quintptr(info.dli_fbase) - 1});
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_samples.append(sample);
        }
#endif
    }
    std::atomic<qint64> m_lastTick{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_depth{-1};
    void *m_frames[kDepth] = {};
#ifdef TIVRA_BENCH_STACKS
    pthread_t m_gui{};
#endif
    std::thread m_thread;
    std::mutex m_mutex;
    QList<Sample> m_samples;
};

class StallProbe
{
public:
    struct Stall
    {
        qint64 at = 0;
        qint64 ms = 0;
        QString before; // the text when the loop stopped
        QString after;  // the text when it turned again
        QList<StackSampler::Sample> stacks; // where the GUI thread was during it
        qint64 cpuMs = -1;    // the GUI thread's processor time during it (-1: not known)
        qint64 queuedMs = -1; // its wait for a processor during it
        qint64 ownMs() const { return queuedMs >= 0 ? ms - queuedMs : ms; }
    };
    static constexpr qint64 kListedMs = 100;

    StallProbe()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_stalls.clear();
        g_currentText.clear();
        m_textAtLast.clear();
        m_timesAtLast = threadTimes();
        m_worstOwn = 0;
        StackSampler::instance().arm(true);
        m_timer.start();
    }
    qint64 stopMs()
    {
        tick();
        StackSampler::instance().arm(false);
        m_timer.stop();
        return m_worst;
    }
    QList<Stall> stalls() const { return m_stalls; }
    // The longest pause less the time the thread waited for a processor.
    qint64 worstOwnMs() const { return m_worstOwn; }

private:
    void tick()
    {
        StackSampler::instance().tick();
        const ThreadTimes times = threadTimes();
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last;
        m_worst = qMax(m_worst, gap);
        if (gap > kListedMs) {
            const qint64 end = steadyMs();
            const QList<StackSampler::Sample> stacks = StackSampler::instance().samplesBetween(end - gap, end);
            const bool known = times.cpuMs >= 0 && m_timesAtLast.cpuMs >= 0;
            Stall stall{m_last, gap, m_textAtLast, g_currentText, stacks, known ? times.cpuMs - m_timesAtLast.cpuMs : -1,
                        known ? times.queuedMs - m_timesAtLast.queuedMs : -1};
            m_worstOwn = qMax(m_worstOwn, stall.ownMs());
            m_stalls.append(stall);
        } else {
            m_worstOwn = qMax(m_worstOwn, gap);
        }
        m_last = now;
        m_timesAtLast = times;
        m_textAtLast = g_currentText;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    QString m_textAtLast;
    ThreadTimes m_timesAtLast;
    qint64 m_worstOwn = 0;
    QList<Stall> m_stalls;
};

// The longest time the progress text stood still, and the last texts.
struct TextWatch
{
    QElapsedTimer clock;
    qint64 lastChange = 0;
    qint64 longest = 0;
    QString text;
    QString longestBefore;
    int changes = 0;
    void start()
    {
        clock.start();
        lastChange = 0;
        longest = 0;
        text.clear();
        changes = 0;
    }
    void seen(const QString &now)
    {
        if (now == text)
            return;
        const qint64 t = clock.elapsed();
        if (t - lastChange > longest) {
            longest = t - lastChange;
            longestBefore = text;
        }
        lastChange = t;
        text = now;
        ++changes;
        if (qEnvironmentVariableIsSet("TIVRA_BENCH_STEPS"))
            std::printf("    %7lld ms  %s\n", static_cast<long long>(t), qPrintable(now));
    }
    void finish()
    {
        const qint64 t = clock.elapsed();
        if (t - lastChange > longest) {
            longest = t - lastChange;
            longestBefore = text;
        }
    }
};

struct Figures
{
    qint64 ms = 0;
    qint64 stallMs = 0;
    qint64 ownStallMs = 0;
    qint64 memoryMiB = 0;
    QList<StallProbe::Stall> stalls;
};

Figures measure(const std::function<void()> &step)
{
    MemoryWatch memory;
    StallProbe probe;
    memory.start();
    QElapsedTimer t;
    probe.start();
    t.start();
    step();
    Figures f;
    f.ms = t.elapsed();
    f.stallMs = probe.stopMs();
    f.stalls = probe.stalls();
    f.ownStallMs = probe.worstOwnMs();
    f.memoryMiB = memory.aboveStartMiB();
    return f;
}

// A file read by the workbook and CSV readers into the records the import
// takes, measured, with the event loop let run as the import's progress does.
struct MeasuredRead
{
    QJsonArray categories, phrases;
    ImportScripts scripts;
    XLSXImporter::ProgressInfo info;
    Figures figures;
};

MeasuredRead readForImport(DatabaseManager *db, const QString &file)
{
    MeasuredRead read;
    XLSXImporter importer(db);
    importer.setProgressCallback([](int, int, const QString &text) {
        g_currentText = text;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    XLSXImporter::ImportRequest request;
    request.filePath = file;
    request.categoriesOut = &read.categories;
    request.scriptRecordsOut = &read.scripts;
    request.phrasesOut = &read.phrases;
    read.figures = measure([&] { read.info = importer.importFile(request); });
    return read;
}

void line(const QString &what, const Figures &f, const QString &extra = QString())
{
    std::printf("%-30s %8lld ms  +%4lld MiB  longest pause %5lld ms (%lld less the wait for a processor)  %s\n",
                qPrintable(what), static_cast<long long>(f.ms), static_cast<long long>(f.memoryMiB),
                static_cast<long long>(f.stallMs), static_cast<long long>(f.ownStallMs), qPrintable(extra));
    // Every pause over 100 ms, with the progress text that stood when the
    // loop stopped and the one it found when it turned again.
    constexpr int kListed = 20;
    for (int i = 0; i < f.stalls.size() && i < kListed; ++i) {
        const StallProbe::Stall &s = f.stalls.at(i);
        std::printf("    pause %5lld ms (own work %lld, waiting for a processor %lld, for the disk or a thread %lld) at "
                    "%lld ms in \"%s\"%s\n",
                    static_cast<long long>(s.ms), static_cast<long long>(s.cpuMs), static_cast<long long>(s.queuedMs),
                    static_cast<long long>(s.ms - qMax<qint64>(0, s.cpuMs) - qMax<qint64>(0, s.queuedMs)),
                    static_cast<long long>(s.at), qPrintable(s.before.isEmpty() ? QStringLiteral("(start)") : s.before),
                    s.after == s.before ? ""
                                        : qPrintable(QStringLiteral("  -> \"%1\"")
                                                         .arg(s.after.isEmpty() ? QStringLiteral("(none)") : s.after)));
        for (const StackSampler::Sample &stack : s.stacks)
            std::printf("        at %s\n", qPrintable(StackSampler::describe(stack)));
    }
    if (f.stalls.size() > kListed)
        std::printf("    ... %lld more pauses over 100 ms\n", static_cast<long long>(f.stalls.size() - kListed));
    std::fflush(stdout);
}

// openpyxl in read-only mode reading every cell of the workbook: seconds
// and MiB above the interpreter before the load, or an empty text.
const char *kOpenpyxlRead = R"PY(
import sys, time, resource, openpyxl
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        for v in row:
            if v is not None:
                cells += 1
wb.close()
elapsed = time.perf_counter() - t
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print("%d %d %d" % (int(elapsed * 1000), (after - before) // 1024, cells))
)PY";

QString openpyxlRead(const QString &workbook, qint64 *ms)
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kOpenpyxlRead), workbook});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QString();
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (parts.size() != 3)
        return QString();
    *ms = parts.at(0).toLongLong();
    return QStringLiteral("%1 ms, +%2 MiB, %3 cells").arg(parts.at(0), parts.at(1), parts.at(2));
}

// The same rows inserted the plainest way: one statement prepared once,
// one transaction, rolled back afterwards.
qint64 rawInsertMs(DatabaseManager *db, const QJsonArray &scripts)
{
    QSqlDatabase d = db->database();
    QSqlQuery category(d);
    category.exec(QStringLiteral("SELECT id FROM categories LIMIT 1"));
    const int categoryId = category.next() ? category.value(0).toInt() : 1;
    QElapsedTimer t;
    t.start();
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, "
                             "text_color, sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, "
                             "updated_at, cloud_id, cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?)"));
    int cloudId = 900000000;
    for (const QJsonValue &v : scripts) {
        const QJsonObject s = v.toObject();
        int i = 0;
        q.bindValue(i++, categoryId);
        for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "text_color"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        q.bindValue(i++, s.value(QLatin1String("sort_order")).toInt());
        q.bindValue(i++, s.value(QLatin1String("item_type")).toInt());
        for (const char *key : {"hotkey", "match_keywords", "attachment_file", "created_at", "updated_at"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        q.bindValue(i++, ++cloudId);
        q.bindValue(i++, 1);
        q.bindValue(i++, QVariant(QMetaType::fromType<int>()));
        q.exec();
    }
    const qint64 ms = t.elapsed();
    d.rollback();
    return ms;
}

// A workbook of one script sheet whose sheet part is `head`, then `fill`
// repeated `times`, then `tail`: small files that unpack to gigabytes or
// span every column.
bool writeHostileWorkbook(const QString &file, const QByteArray &head, const QByteArray &fill, qint64 times,
                          const QByteArray &tail)
{
    QFile::remove(file);
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    const QList<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"话术数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"}};
    for (const auto &part : parts) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first)))
            return false;
        f.write(part.second);
        f.close();
    }
    QuaZipFile sheet(&zip);
    if (!sheet.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("xl/worksheets/sheet1.xml"))))
        return false;
    sheet.write(head);
    // Whole megabytes of the filler at a time.
    const qint64 batch = qMax<qint64>(1, (1 << 20) / qMax<qsizetype>(1, fill.size()));
    const QByteArray block = fill.repeated(batch);
    qint64 left = times;
    for (; left >= batch; left -= batch)
        sheet.write(block);
    sheet.write(fill.repeated(left));
    sheet.write(tail);
    sheet.close();
    zip.close();
    return zip.getZipError() == 0;
}

void switchProfile(DatabaseManager *db, int user, const QString &name)
{
    db->reopenForUser(user, name);
    ImageFileManager::instance()->setCurrentUser(user, name);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_import_export");
    QApplication app(argc, argv);
    StackSampler::instance().start();
    struct StopSampler
    {
        ~StopSampler() { StackSampler::instance().stop(); }
    } stopSampler;
    const QStringList args = app.arguments();
    const int scripts = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 100000;
    const int pictures = args.size() > 2 ? qMax(0, args.at(2).toInt()) : 2000;
    const bool cloud = !qEnvironmentVariableIsSet("TIVRA_BENCH_SKIP_CLOUD");
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(9001, QStringLiteral("bench"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    ImageFileManager::instance()->setCurrentUser(9001, QStringLiteral("bench"));
    std::printf("%d scripts, %d pictures\n", scripts, pictures);
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    fill(db, scripts, pictures);
    std::printf("fill: %lld ms\n", static_cast<long long>(t.elapsed()));
    const QStringList expected = libraryRows(db);

    // The program has drawn its windows before any export; here the first
    // progress box would load the fonts inside the first measured step.
    {
        QLabel warm(QStringLiteral("导出中... Export"));
        warm.show();
        QCoreApplication::processEvents();
    }

    // ---- export
    const QString xlsx = dir.filePath(QStringLiteral("library.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("library.csv"));
    const QString backup = dir.filePath(QStringLiteral("library.tivra"));
    for (const QString &file : {xlsx, csv, backup}) {
        LibraryExporter exporter(db);
        exporter.setSyncServiceFinder([] { return nullptr; });
        QObject::connect(&exporter, &LibraryExporter::operationProgress,
                         [](int, int, const QString &text) { g_currentText = text; });
        LibraryExporter::Result r;
        const Figures f = measure([&] {
            r = exporter.exportData({file == backup ? LibraryExporter::BackupFile : LibraryExporter::Workbook, {}, file},
                                    nullptr);
        });
        line(QStringLiteral("export %1").arg(QFileInfo(file).suffix()), f,
             QStringLiteral("%1, %2 scripts, %3 pictures, %4 KiB")
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                 .arg(r.scripts)
                 .arg(r.images)
                 .arg(QFileInfo(file).size() / 1024));
    }

    // ---- reading
    qint64 pythonMs = 0;
    const QString python = openpyxlRead(xlsx, &pythonMs);
    std::printf("%-30s %s\n", "openpyxl read-only (xlsx)",
                python.isEmpty() ? "not measured (python3-openpyxl missing)" : qPrintable(python));
    {
        // The same work as the Python reader: every cell of every sheet.
        qint64 cells = 0;
        const Figures f = measure([&] {
            XlsxReader reader(xlsx);
            for (const QString &sheet : reader.sheetNames()) {
                if (!reader.openRows(sheet))
                    continue;
                int row = 0;
                XlsxRow values;
                while (reader.nextRow(&row, &values))
                    cells += values.cells().size();
            }
        });
        QString extra = QStringLiteral("%1 cells").arg(cells);
        if (pythonMs > 0)
            extra += QStringLiteral(", %1 of openpyxl's time").arg(double(f.ms) / double(pythonMs), 0, 'f', 2);
        line(QStringLiteral("read xlsx cells"), f, extra);
    }
    for (const QString &file : {xlsx, csv}) {
        const MeasuredRead read = readForImport(db, file);
        const Figures &f = read.figures;
        QString extra = QStringLiteral("%1, %2 scripts, every cell kept: %3")
                            .arg(read.info.success ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                            .arg(read.scripts.size())
                            .arg(parsedRows(read.categories, read.scripts) == expected ? "yes" : "NO");
        if (file == xlsx && pythonMs > 0)
            extra += QStringLiteral(", %1 of openpyxl's time").arg(double(f.ms) / double(pythonMs), 0, 'f', 2);
        line(QStringLiteral("read %1").arg(QFileInfo(file).suffix()), f, extra);
    }
    {
        // A careless file: 50 MB of CSV in which a quote opened in row 1,002
        // never closes. The rows before it are read, the rest is left out
        // and named; the figure is what reading it costs.
        const QString careless = dir.filePath(QStringLiteral("unclosed.csv"));
        {
            QFile out(careless);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(XLSXImporter::scriptHeaders().join(QLatin1Char(',')).toUtf8() + '\n');
                for (int i = 0; i < 1000; ++i)
                    out.write(QStringLiteral("组,分类,标题%1,内容%1\n").arg(i).toUtf8());
                out.write("组,分类,未闭合,\"开始\n");
                const QByteArray line = QString(QStringLiteral("后面的每一行都在引号里，")).repeated(8).toUtf8() + '\n';
                for (qint64 written = 0; written < 50 * 1024 * 1024; written += line.size())
                    out.write(line);
            }
        }
        const MeasuredRead read = readForImport(db, careless);
        qsizetype longest = 0;
        for (const ImportScript &row : read.scripts)
            longest = qMax(longest, row.plainContent.size());
        line(QStringLiteral("read csv, unclosed quote"), read.figures,
             QStringLiteral("%1 KiB, %2 scripts, longest text %3 characters, told: %4")
                 .arg(QFileInfo(careless).size() / 1024)
                 .arg(read.scripts.size())
                 .arg(longest)
                 .arg(read.info.errors.join(QStringLiteral("; "))));
        QFile::remove(careless);
    }

    // ---- hostile workbooks: a few MB that unpack to a gigabyte of blanks
    // or of skipped text, and rows that hold one number in the last column
    // (XFD): time and memory of the read, and what the user is told.
    {
        auto cell = [](const char *text) { return QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>"; };
        const QByteArray header = "<worksheet><sheetData><row r=\"1\">" + cell("一级分组") + cell("分类")
                                  + cell("话术标题") + cell("话术内容") + "</row>";
        const QByteArray script = "<row r=\"2\">" + cell("售前") + cell("问候") + cell("一") + cell("您好") + "</row>";
        const QByteArray last = "<row r=\"3\">" + cell("售前") + cell("问候") + cell("二") + cell("再见") + "</row>";
        const qint64 gigabyte = qint64(1) << 30;
        struct Case
        {
            QString name;
            QByteArray head, fill;
            qint64 times;
            QByteArray tail;
        };
        const QList<Case> cases = {
            {QStringLiteral("1 GB of blanks between rows"), header + script, " ", gigabyte, last + "</sheetData></worksheet>"},
            {QStringLiteral("1 GB text of an extLst"), header + script + last + "</sheetData><extLst><ext uri=\"x\">", "a",
             gigabyte, "</ext></extLst></worksheet>"},
        };
        const auto run = [&](const QString &name, const QString &file) {
            const MeasuredRead read = readForImport(db, file);
            const XLSXImporter::ProgressInfo &in = read.info;
            line(name, read.figures,
                 QStringLiteral("%1 KiB file: %2, %3 scripts, %4 rows named")
                     .arg(QFileInfo(file).size() / 1024)
                     .arg(in.success ? QStringLiteral("ok") : QStringLiteral("refused: ") + in.message)
                     .arg(read.scripts.size())
                     .arg(in.errors.size()));
        };
        const QString file = dir.filePath(QStringLiteral("hostile.xlsx"));
        for (const Case &c : cases) {
            if (!writeHostileWorkbook(file, c.head, c.fill, c.times, c.tail)) {
                std::printf("%-30s not written\n", qPrintable(c.name));
                continue;
            }
            run(c.name, file);
        }
        // 200,000 rows of one number in column XFD.
        constexpr int kFarRows = 200000;
        QByteArray rows;
        for (int r = 3; r < 3 + kFarRows; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
        if (writeHostileWorkbook(file, header + script, rows, 1, "</sheetData></worksheet>"))
            run(QStringLiteral("200,000 rows, one cell in XFD"), file);
        // 200 rows of every column, the cells from XFD back to A.
        rows.clear();
        QList<QByteArray> columns;
        for (int c = 1; c <= 16384; ++c) {
            QByteArray name;
            for (int n = c; n > 0; n = (n - 1) / 26)
                name.prepend(char('A' + (n - 1) % 26));
            columns << name;
        }
        for (int r = 3; r < 203; ++r) {
            const QByteArray number = QByteArray::number(r);
            rows += "<row r=\"" + number + "\">";
            for (int c = 16384; c >= 1; --c)
                rows += "<c r=\"" + columns.at(c - 1) + number + "\"><v>1</v></c>";
            rows += "</row>";
        }
        if (writeHostileWorkbook(file, header + script, rows, 1, "</sheetData></worksheet>"))
            run(QStringLiteral("200 full rows, columns reversed"), file);
        QFile::remove(file);
    }
    if (!cloud)
        return 0;

    // ---- import and restore against the devserver
    tivra::test::DevServerProcess server;
    if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")})) {
        std::fprintf(stderr, "no devserver\n");
        return 1;
    }
    const auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    server.request("POST", QStringLiteral("/__test/accounts"),
                   json({{"username", "bench"}, {"password", "secret123"}, {"email", "bench@example.test"}}));
    const QString token = server.request("POST", QStringLiteral("/__test/tokens"),
                                         json({{"username", "bench"}, {"password", "secret123"}, {"device_id", "bench"}}))
                              .json().value("data").toObject().value("token").toString();
    DeviceIdManager::instance()->storeDeviceId(QStringLiteral("bench"));
    ApiManager::instance()->setApiBaseUrl(server.baseUrl());
    ApiManager::instance()->setAuthToken(token);
    ImportAccount::setSourceForTesting([] {
        ImportAccount a;
        a.loggedIn = true;
        return a;
    });

    int profile = 9002;
    for (const QString &file : {xlsx, backup}) {
        switchProfile(db, profile, QStringLiteral("empty%1").arg(profile));
        ++profile;
        // The manager ends inside the measured step, as the import page's
        // does when its import returns: what it frees counts too.
        auto manager = std::make_unique<ImportExportManager>(db);
        // TIVRA_BENCH_SCREENSHOTS=DIR (on a real display, e.g. Xvfb): the
        // progress box is shown and the screen saved every 3 s into DIR.
        const QString shots = qEnvironmentVariable("TIVRA_BENCH_SCREENSHOTS");
        manager->setShowBoxes(!shots.isEmpty());
        QTimer grabber;
        int shot = 0;
        QObject::connect(&grabber, &QTimer::timeout, [&] {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(QStringLiteral("%1/%2_%3.png")
                                               .arg(shots, QFileInfo(file).suffix())
                                               .arg(++shot, 3, 10, QLatin1Char('0')));
        });
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            grabber.start(3000);
        }
        TextWatch texts;
        QObject::connect(manager.get(), &ImportExportManager::operationProgress,
                         [&](int, int, const QString &text) {
                             texts.seen(text);
                             g_currentText = text;
                         });
        ImportExportManager::OperationResult r;
        texts.start();
        ImportExportManager::PhaseTimes phase;
        qint64 returnedAt = 0;
        qint64 goneAt = 0;
        const Figures f = measure([&] {
            r = manager->importData({file, true}, nullptr);
            returnedAt = texts.clock.elapsed();
            phase = manager->lastPhaseTimes();
            manager.reset();
            goneAt = texts.clock.elapsed();
        });
        texts.finish();

        line(file == backup ? QStringLiteral("restore (devserver)") : QStringLiteral("import xlsx (devserver)"), f,
             QStringLiteral("%1, %2 scripts, %3 pictures")
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message.left(160))
                 .arg(r.scripts)
                 .arg(r.images));
        std::printf("    cloud phase %lld ms: waiting for the devserver %lld ms, client's own share %lld ms\n",
                    static_cast<long long>(phase.cloudMs), static_cast<long long>(phase.waitMs),
                    static_cast<long long>(phase.cloudMs - phase.waitMs));
        std::printf("    progress text: %d changes, longest unchanged %lld ms (\"%s\"); the import returned %lld ms "
                    "after the last one, its manager was gone %lld ms later\n",
                    texts.changes, static_cast<long long>(texts.longest), qPrintable(texts.longestBefore),
                    static_cast<long long>(returnedAt - texts.lastChange),
                    static_cast<long long>(goneAt - returnedAt));
        QJsonArray categories, scriptRows, phrases;
        if (file == xlsx) {
            XLSXImporter importer(db);
            XLSXImporter::ImportRequest request;
            request.filePath = file;
            request.categoriesOut = &categories;
            request.scriptsOut = &scriptRows;
            request.phrasesOut = &phrases;
            importer.importFile(request);
            const qint64 raw = rawInsertMs(db, scriptRows);
            std::printf("    local write-back %lld ms; raw SQLite insert of the same rows %lld ms (%.2fx)\n",
                        static_cast<long long>(phase.writeBackMs), static_cast<long long>(raw),
                        raw > 0 ? double(phase.writeBackMs) / double(raw) : 0.0);
        } else {
            std::printf("    local write-back %lld ms\n", static_cast<long long>(phase.writeBackMs));
        }
        std::fflush(stdout);
    }
    return 0;
}

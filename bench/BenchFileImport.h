// The measuring of the file benchmarks: the memory a step needs, the
// pauses of the GUI thread's event loop while it runs (a 10 ms timer on the
// real event loop, with the functions the thread was found in during each
// pause over 100 ms), and the files they read.
#pragma once

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportScript.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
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

namespace benchfiles {

// ---- memory

inline qint64 statusKiB(const char *field)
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
inline QString g_currentText;

inline qint64 steadyMs()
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

inline ThreadTimes threadTimes()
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
    // Pauses over this are listed (TIVRA_BENCH_LIST_MS, 100 by default).
    static qint64 listedMs()
    {
        static const qint64 ms = qEnvironmentVariableIsSet("TIVRA_BENCH_LIST_MS")
                                     ? qEnvironmentVariableIntValue("TIVRA_BENCH_LIST_MS")
                                     : 100;
        return ms;
    }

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
        if (gap > listedMs()) {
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

// The processor time of the whole process (every thread), in ms.
inline qint64 processCpuMs()
{
    timespec t {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Figures
{
    qint64 ms = 0;
    qint64 cpuMs = 0; // the processor time of every thread of the process
    qint64 stallMs = 0;
    qint64 ownStallMs = 0;
    qint64 memoryMiB = 0;
    QList<StallProbe::Stall> stalls;
};

inline Figures measure(const std::function<void()> &step)
{
    MemoryWatch memory;
    StallProbe probe;
    memory.start();
    QElapsedTimer t;
    probe.start();
    const qint64 cpu = processCpuMs();
    t.start();
    step();
    Figures f;
    f.ms = t.elapsed();
    f.cpuMs = processCpuMs() - cpu;
    f.stallMs = probe.stopMs();
    f.stalls = probe.stalls();
    f.ownStallMs = probe.worstOwnMs();
    f.memoryMiB = memory.aboveStartMiB();
    return f;
}

// ---- libraries and files

// Chinese text with line feeds, commas and quotes among it.
inline QString cjk(QRandomGenerator &rng, int length)
{
    QString s;
    for (int i = 0; i < length; ++i) {
        const int r = int(rng.bounded(40));
        s += r == 0 ? QStringLiteral("\n") : r == 1 ? QStringLiteral("，") : r == 2 ? QStringLiteral(",\"")
                                                                                     : QString(QChar(0x4E00 + int(rng.bounded(20000))));
    }
    return s.trimmed();
}

// A library of `scripts` scripts of about 80 characters in scripts / 500
// categories of two groups, `pictures` of them with a picture, and 200
// frequent phrases, written into the current profile.
inline void fillLibrary(DatabaseManager *db, int scripts, int pictures)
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

// A file read by the workbook and CSV readers into the records the import
// takes, measured, with the event loop let run as the import's progress does.
struct MeasuredRead
{
    QJsonArray categories, phrases;
    ImportScripts scripts;
    XLSXImporter::ProgressInfo info;
    Figures figures;
};

inline MeasuredRead readForImport(DatabaseManager *db, const QString &file)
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

inline void line(const QString &what, const Figures &f, const QString &extra = QString())
{
    std::printf("%-30s %8lld ms  cpu %6lld ms  +%4lld MiB  longest pause %5lld ms (%lld less the wait for a processor)  "
                "%s\n",
                qPrintable(what), static_cast<long long>(f.ms), static_cast<long long>(f.cpuMs),
                static_cast<long long>(f.memoryMiB),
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

// One part of a zip package: `head`, then `fill` repeated `times`, then
// `tail`.
struct PackagePart
{
    QString name;
    QByteArray head;
    QByteArray fill = {};
    qint64 times = 0;
    QByteArray tail = {};
};

// A zip package of the parts in their order.
inline bool writePackage(const QString &file, const QList<PackagePart> &parts)
{
    QFile::remove(file);
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const PackagePart &part : parts) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(part.name)))
            return false;
        f.write(part.head);
        // Whole megabytes of the filler at a time.
        const qint64 batch = qMax<qint64>(1, (1 << 20) / qMax<qsizetype>(1, part.fill.size()));
        const QByteArray block = part.fill.repeated(batch);
        qint64 left = part.times;
        for (; left >= batch; left -= batch)
            f.write(block);
        f.write(part.fill.repeated(left));
        f.write(part.tail);
        f.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

// The workbook and relationship parts of a workbook of one script sheet,
// "话术数据", at xl/worksheets/sheet1.xml.
inline QList<PackagePart> oneSheetWorkbookParts()
{
    return {{QStringLiteral("xl/workbook.xml"),
             "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"话术数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"}};
}

// A workbook of one script sheet whose sheet part is `head`, then `fill`
// repeated `times`, then `tail`: small files that unpack to gigabytes or
// span every column.
inline bool writeHostileWorkbook(const QString &file, const QByteArray &head, const QByteArray &fill, qint64 times,
                                 const QByteArray &tail, const QByteArray &sharedStrings = {})
{
    QList<PackagePart> parts = oneSheetWorkbookParts();
    if (!sharedStrings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), sharedStrings});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), head, fill, times, tail});
    return writePackage(file, parts);
}

// Signs in to a fresh account of the devserver as the program's own cloud
// client, for imports that go to the cloud; false when it cannot start.
inline bool signInToDevServer(tivra::test::DevServerProcess &server)
{
    if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}))
        return false;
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
    return true;
}

inline void switchProfile(DatabaseManager *db, int user, const QString &name)
{
    db->reopenForUser(user, name);
    ImageFileManager::instance()->setCurrentUser(user, name);
}

} // namespace benchfiles

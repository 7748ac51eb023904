// The file of unsent pastes (LeftoverFile).
//
// 1. A 50 MB file of valid records where the file is kept: what reading it
//    whole as one JSON document costs (time, and the process's memory
//    growth), and what load() costs (it looks at the size first).
// 2. load() of a file at the size bound: the most a start can spend on it.
// 3. save() of a full set of rows: the time on the calling (GUI) thread and
//    the time of the write on the pool thread, median and maximum of 20.
// Nothing is asserted.

#include "support/TestEnvironment.h"

#include "sending/LeftoverFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// The process's resident memory in kB (Linux), -1 elsewhere.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QByteArray rowJson(int i, int textChars)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("window"), QString::number(0x400000 + i)},
                                     {QStringLiteral("pid"), 4000 + i},
                                     {QStringLiteral("class"), QStringLiteral("Chrome_WidgetWin_1")},
                                     {QStringLiteral("conversation"), QStringLiteral("客户%1").arg(i)},
                                     {QStringLiteral("text"), QString(textChars, QChar(0x597D))},
                                     {QStringLiteral("objects"), 1}})
        .toJson(QJsonDocument::Compact);
}

// A file of rows of textChars characters each, about bytes long.
bool writeRows(const QString &path, qint64 bytes, int textChars)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("[");
    for (int i = 0; f.size() + 1 < bytes; ++i) {
        const QByteArray row = rowJson(i, textChars);
        if (f.size() + row.size() + 2 > bytes)
            break;
        f.write((i ? "," : "") + row);
    }
    f.write("]");
    return true;
}

void largeFile(const QString &dir)
{
    const QString path = dir + QStringLiteral("/large.json");
    if (!writeRows(path, 50LL * 1024 * 1024, 200)) {
        std::printf("large file: cannot write\n");
        return;
    }
    {
        const long before = residentKb();
        QElapsedTimer t;
        t.start();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QJsonDocument whole = QJsonDocument::fromJson(f.readAll());
        const qint64 ms = t.elapsed();
        std::printf("50 MB file read whole as one document: %lld ms, %lld rows, memory +%ld MB\n",
                    static_cast<long long>(ms), static_cast<long long>(whole.array().size()),
                    (residentKb() - before) / 1024);
    }
    const long before = residentKb();
    QElapsedTimer t;
    t.start();
    LeftoverFile file(path);
    const qsizetype rows = file.load().size();
    std::printf("50 MB file, LeftoverFile::load: %.3f ms, %lld rows (set aside), memory +%ld MB\n",
                t.nsecsElapsed() / 1e6, static_cast<long long>(rows), (residentKb() - before) / 1024);
}

void fileAtTheBound(const QString &dir)
{
    const QString path = dir + QStringLiteral("/bound.json");
    // As many rows as are kept, as long as fits the bound.
    const int chars = int(LeftoverFile::kMaxFileBytes / LeftoverFile::kMaxRows / 3) - 100;
    if (!writeRows(path, LeftoverFile::kMaxFileBytes, chars)) {
        std::printf("file at the bound: cannot write\n");
        return;
    }
    QElapsedTimer t;
    t.start();
    LeftoverFile file(path);
    const qsizetype rows = file.load().size();
    std::printf("file at the bound (%lld bytes), LeftoverFile::load: %.2f ms, %lld rows\n",
                static_cast<long long>(QFile(path).size()), t.nsecsElapsed() / 1e6, static_cast<long long>(rows));
}

void saves(const QString &dir)
{
    const QString path = dir + QStringLiteral("/saves.json");
    LeftoverFile file(path);
    file.load();
    QList<LeftoverRow> rows;
    for (int i = 0; i < LeftoverFile::kMaxRows; ++i)
        rows << LeftoverRow{quint64(0x400000 + i), quint32(4000 + i), QStringLiteral("Chrome_WidgetWin_1"),
                            QStringLiteral("客户%1").arg(i), QString(2000, QChar(0x597D)), 1, false};
    QElapsedTimer writeTimer;
    std::atomic<qint64> writeStart{0};
    LeftoverFile::setWriteHook([&] { writeStart = writeTimer.nsecsElapsed(); });
    QList<double> onCaller;
    QList<double> written;
    for (int i = 0; i < 20; ++i) {
        rows.first().objects = i + 1;  // other rows each time
        writeTimer.start();
        file.save(rows);
        onCaller << writeTimer.nsecsElapsed() / 1e6;
        file.flush();
        written << (writeTimer.nsecsElapsed() - writeStart) / 1e6;
    }
    LeftoverFile::setWriteHook({});
    std::sort(onCaller.begin(), onCaller.end());
    std::sort(written.begin(), written.end());
    std::printf("save() of %d rows (%lld bytes): on the calling thread median %.3f ms, max %.3f ms; "
                "the write on the pool thread median %.2f ms, max %.2f ms\n",
                int(rows.size()), static_cast<long long>(QFile(path).size()), onCaller.at(onCaller.size() / 2),
                onCaller.last(), written.at(written.size() / 2), written.last());
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_leftover_file");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    largeFile(dir.path());
    fileAtTheBound(dir.path());
    saves(dir.path());
    return 0;
}

#include "storage/StoreCheck.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>


StoreIntegrity StoreIntegrity::check(const QSqlDatabase &db)
{
    StoreIntegrity result;
    QSqlQuery quick(db);
    if (!quick.exec(QStringLiteral("PRAGMA quick_check"))) {
        result.error = quick.lastError();
        return result;
    }
    result.executed = true;
    if (quick.next() && quick.value(0).toString() == QLatin1String("ok")) {
        result.sound = true;
        return result;
    }
    result.report = quick.isValid() ? quick.value(0).toString() : QString();
    return result;
}

namespace {

// What a file looked like: a change of the store (or of its write-ahead
// log) after the check shows in one of these.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;

    static FileStamp of(const QString &path)
    {
        const QFileInfo info(path);
        FileStamp stamp;
        stamp.exists = info.exists();
        if (stamp.exists) {
            stamp.size = info.size();
            stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        }
        return stamp;
    }
    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && size == other.size && modifiedMs == other.modifiedMs;
    }
};

struct AheadResult
{
    bool opened = false;
    StoreIntegrity integrity;
    FileStamp store;
    FileStamp log;
};

struct Pending
{
    QString path;
    QFuture<AheadResult> future;
};

Pending &pending()
{
    static Pending p;   // used on the GUI thread only
    return p;
}

QString logPath(const QString &path)
{
    return path + QStringLiteral("-wal");
}

AheadResult checkOnWorker(const QString &path)
{
    AheadResult result;
    const QString name = QStringLiteral("store_check_ahead_%1").arg(quintptr(QThread::currentThreadId()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            result.opened = true;
            result.integrity = StoreIntegrity::check(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Taken after the connection closed: its last step may fold the log
    // into the store.
    result.store = FileStamp::of(path);
    result.log = FileStamp::of(logPath(path));
    return result;
}

} // namespace

namespace StoreCheckAhead {

void start(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() < 1)
        return;
    Pending &p = pending();
    if (p.future.isValid() && p.path == path)
        return;
    p.path = path;
    p.future = QtConcurrent::run(QThreadPool::globalInstance(), checkOnWorker, path);
}

std::optional<StoreIntegrity> take(const QString &path)
{
    Pending &p = pending();
    if (!p.future.isValid() || p.path != path)
        return std::nullopt;
    const AheadResult result = p.future.result();
    p = Pending();
    if (!result.opened || !(result.store == FileStamp::of(path)) || !(result.log == FileStamp::of(logPath(path))))
        return std::nullopt;
    return result.integrity;
}

} // namespace StoreCheckAhead

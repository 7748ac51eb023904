#include "storage/SearchHistoryStore.h"

#include "storage/DatabaseManager.h"

#include "platform/helpers/BoundedFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using tivra::platform::helpers::BoundedFile;

// The main connection, or false while no account's database is open.
bool mainConnection(QSqlDatabase *db)
{
    DatabaseManager *manager = DatabaseManager::instance();
    if (!manager || !manager->isInitialized())
        return false;
    *db = manager->database();
    return db->isOpen();
}

// The query trimmed and cut to the longest a search box takes, never in the
// middle of a character.
QString boundedQuery(const QString &query)
{
    QString trimmed = query.trimmed();
    if (trimmed.size() <= SearchHistoryStore::kMaxQueryLength)
        return trimmed;
    qsizetype length = SearchHistoryStore::kMaxQueryLength;
    if (trimmed.at(length - 1).isHighSurrogate())
        --length;
    trimmed.truncate(length);
    return trimmed.trimmed();
}

// The trimmed query (at most kMaxQueryLength long) and the main connection;
// false for a blank query or while no account's database is open.
bool trimmedWithConnection(const QString &query, QString *trimmed, QSqlDatabase *db)
{
    *trimmed = boundedQuery(query);
    return !trimmed->isEmpty() && mainConnection(db);
}

// SQLite's result codes for a store another connection is writing.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

bool isLockError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes carry the primary code in their low byte.
    return ok && ((code & 0xff) == kSqliteBusy || (code & 0xff) == kSqliteLocked);
}

// A write that met a lock waited out the connection's busy time-out already;
// the pause only keeps a lock that is refused at once from spinning the thread.
constexpr unsigned long kLockedRetryPauseMs = 100;
// How long one write of the history waits for another writer's lock before
// it gives up and is tried again: short, so that an account closing waits
// for the write under way at most this long beyond its own bound.
constexpr int kWriteBusyTimeoutMs = 250;

// Next to the account's store: the history changes an account's closing
// could not wait for, written again when the account opens next.
const QString kKeptFileName = QStringLiteral("search_history_unwritten.json");

// The most a kept file can hold: the stored number of queries at their
// longest, every character escaped in the JSON text (six bytes for one
// UTF-16 unit), and the frame around them. A larger file was not written by
// the closing and is set aside unread.
constexpr qint64 kMaxKeptFileBytes =
    qint64(SearchHistoryStore::kLimit) * (qint64(SearchHistoryStore::kMaxQueryLength) * 6 + 3) + 64;


enum class Write { Done, Failed, Locked };

// Whether a write may join a transaction its connection has open (a tool's
// recordQuery on the main connection) or needs one of its own (the writer's
// connection, which never has one open: a BEGIN refused there means the
// statements would run one by one, and a failure half-way would leave half
// a change).
enum class Transaction { Own, MayJoin };

// What recording a query right after the most recent one stores, and the
// query it replaces (none when empty).
struct RecordPlan
{
    QString store;
    QString replaced;
};

RecordPlan planRecord(const QString &latest, const QString &query)
{
    if (latest.size() > query.size() && latest.startsWith(query, Qt::CaseInsensitive))
        return {latest, {}}; // a shorter prefix of the last search refreshes it
    if (!latest.isEmpty() && latest.size() < query.size() && query.startsWith(latest, Qt::CaseInsensitive))
        return {query, latest}; // a query that extends the last search replaces it
    return {query, {}};
}

void removeMatching(QStringList &queries, const QString &text)
{
    queries.removeIf([&text](const QString &q) { return q.compare(text, Qt::CaseInsensitive) == 0; });
}

// A change the interface made, not yet written (or being written). Replace
// stands for many changes folded into one: the whole list as they leave it.
struct Change
{
    enum Kind { Record, Remove, Clear, Replace };
    Kind kind = Record;
    QString text;
    QStringList queries;   // Replace: most recent first
};

// The change applied to a list of recent queries the way the table takes it.
void applyChange(QStringList &queries, const Change &change)
{
    switch (change.kind) {
    case Change::Clear:
        queries.clear();
        return;
    case Change::Replace:
        queries = change.queries;
        return;
    case Change::Remove:
        removeMatching(queries, change.text);
        return;
    case Change::Record: {
        const RecordPlan plan = planRecord(queries.value(0), change.text);
        if (!plan.replaced.isEmpty())
            removeMatching(queries, plan.replaced);
        // A query used again keeps its first spelling.
        const auto found = std::find_if(queries.begin(), queries.end(), [&plan](const QString &q) {
            return q.compare(plan.store, Qt::CaseInsensitive) == 0;
        });
        const QString text = found != queries.end() ? *found : plan.store;
        if (found != queries.end())
            queries.erase(found);
        queries.prepend(text);
        while (queries.size() > SearchHistoryStore::kLimit)
            queries.removeLast();
        return;
    }
    }
}

// Changes waiting for the pool thread that writes them, with the main
// connection of the account they were made in; and, for every account with
// changes not yet written, its recent queries as they will be once they are.
struct PendingWrites
{
    struct Queued
    {
        QString master;
        Change change;
        quint64 serial = 0;
        // Set on the last change read back from an account's kept file: the
        // file goes once that change is written.
        QString keptFile;
    };
    struct Account
    {
        QStringList queries;
        int unwritten = 0;
        // False while the table could not be read: queries then holds only
        // what the unwritten changes put there, and the list as a whole is
        // unknown (the changes, each written on its own, are still right).
        bool known = true;
        // Changes of the account written (and so gone from the queue).
        quint64 settled = 0;
    };
    // Standard primitives rather than Qt's: a thread sanitizer follows them
    // (it cannot see QWaitCondition hand its mutex over inside Qt).
    std::mutex mutex;
    // Woken after every change written and when the writer stops.
    std::condition_variable idle;
    QList<Queued> queue;   // oldest first
    QHash<QString, Account> accounts;
    // Accounts closing: the writer starts none of their changes.
    QSet<QString> closing;
    quint64 lastSerial = 0;
    quint64 writing = 0;    // serial of the change being written, 0 for none
    QString writingMaster;
    bool running = false;
    // Writes that failed in a row (not for a lock): the writer stops and is
    // started again after a pause that grows with them.
    int failedInARow = 0;
    // A restart of the writer is set on the application's thread.
    bool retrySet = false;
    SearchHistoryStore::TestHooks hooks;
};

PendingWrites &pending()
{
    static PendingWrites value;
    return value;
}

// The stored queries, most recent first; nothing (and why in *error) when
// they cannot be read: a store another connection holds past the busy
// time-out is not an empty history.
std::optional<QStringList> recentQueriesOn(QSqlDatabase &db, int limit, QSqlError *error = nullptr)
{
    QStringList result;
    QSqlQuery q(db);
    // A statement that cannot be prepared (the schema is read under the
    // same lock) fails with the lock's error, not a later one of its own.
    bool ok = q.prepare(QStringLiteral("SELECT query FROM search_history ORDER BY used_at DESC, id DESC LIMIT :limit"));
    if (ok) {
        q.bindValue(QStringLiteral(":limit"), limit);
        ok = q.exec();
    }
    while (ok && q.next()) {
        const QString text = q.value(0).toString();
        if (!text.isEmpty())
            result << text;
    }
    // A step that fails half-way ends the rows as well.
    ok = ok && !q.lastError().isValid();
    if (ok)
        return result;
    if (error)
        *error = q.lastError();
    return std::nullopt;
}

bool removeQueryOn(QSqlDatabase &db, const QString &trimmed, QSqlError *error = nullptr)
{
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("DELETE FROM search_history WHERE query = :query COLLATE NOCASE"));
    if (ok) {
        q.bindValue(QStringLiteral(":query"), trimmed);
        ok = q.exec();
    }
    if (!ok && error)
        *error = q.lastError();
    return ok;
}

void trimToLimit(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM search_history WHERE id NOT IN (  SELECT id FROM search_history "
                             "ORDER BY used_at DESC, id DESC LIMIT :limit)"));
    q.bindValue(QStringLiteral(":limit"), SearchHistoryStore::kLimit);
    if (!q.exec())
        qWarning().noquote() << "SearchHistoryStore::trimToLimit - 清理超限历史失败:" << q.lastError().text();
}

bool upsertQuery(QSqlDatabase &db, const QString &trimmed)
{
    // A query used again is written as the newest row (same text, count + 1)
    // rather than updated in place: the list is ordered by time of use, then
    // row id, and time stamps have whole seconds, so an updated old row would
    // lose against any query recorded in the same second.
    QSqlQuery find(db);
    QString text = trimmed;
    int useCount = 1;
    bool read = find.prepare(QStringLiteral("SELECT id, query, use_count FROM search_history WHERE query = :query "
                                            "COLLATE NOCASE LIMIT 1"));
    if (read) {
        find.bindValue(QStringLiteral(":query"), trimmed);
        read = find.exec();
    }
    if (!read) {
        // Not read is not "not there": a second row of the query would be written.
        qWarning().noquote() << "SearchHistoryStore::upsertQuery - 读取搜索历史失败:" << find.lastError().text();
        return false;
    }
    if (find.next()) {
        const qint64 id = find.value(0).toLongLong();
        text = find.value(1).toString();
        useCount = find.value(2).toInt() + 1;
        find.finish();
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM search_history WHERE id = :id"));
        remove.bindValue(QStringLiteral(":id"), id);
        if (!remove.exec()) {
            qWarning().noquote() << "SearchHistoryStore::upsertQuery - 更新搜索历史失败:" << remove.lastError().text();
            return false;
        }
    }

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO search_history (query, used_at, use_count) "
                                  "VALUES (:query, CURRENT_TIMESTAMP, :use_count)"));
    insert.bindValue(QStringLiteral(":query"), text);
    insert.bindValue(QStringLiteral(":use_count"), useCount);
    if (!insert.exec()) {
        qWarning().noquote() << "SearchHistoryStore::upsertQuery - 插入搜索历史失败:" << insert.lastError().text();
        return false;
    }
    trimToLimit(db);
    return true;
}

// Takes the write lock for one change: Began (its own transaction), Joined
// (the connection has one open and the change may join it), Locked (another
// writer held the lock past the busy time-out) or Failed (could not begin,
// reported here).
enum class Begin { Began, Joined, Locked, Failed };

Begin beginWrite(QSqlDatabase &db, Transaction transaction)
{
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return Begin::Began;
    if (isLockError(begin.lastError()))
        return Begin::Locked;
    if (transaction == Transaction::MayJoin)
        return Begin::Joined;
    qWarning().noquote() << "SearchHistoryStore - 无法开始写入搜索历史:" << begin.lastError().text();
    return Begin::Failed;
}

Write recordQueryOn(QSqlDatabase &db, const QString &trimmed, Transaction transaction)
{
    // The write lock is taken before the first read: a transaction that has
    // read and then wants to write while another connection writes fails at
    // once instead of waiting its busy time-out. Another writer that holds
    // the lock past the time-out leaves nothing written, to be tried again.
    // On a connection already inside a transaction the statement is refused
    // and the writes join that transaction.
    const Begin begun = beginWrite(db, transaction);
    if (begun == Begin::Locked)
        return Write::Locked;
    if (begun == Begin::Failed)
        return Write::Failed;
    const bool inTransaction = begun == Begin::Began;
    QSqlError readError;
    const std::optional<QStringList> latest = recentQueriesOn(db, 1, &readError);   // only the latest matters
    if (!latest) {
        // Without the latest query the plan would keep a prefix it replaces.
        if (inTransaction)
            db.rollback();
        if (isLockError(readError))
            return Write::Locked;
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 读取搜索历史失败:" << readError.text();
        return Write::Failed;
    }
    const RecordPlan plan = planRecord(latest->value(0), trimmed);
    const bool removed = plan.replaced.isEmpty() || removeQueryOn(db, plan.replaced);
    const bool stored = removed && upsertQuery(db, plan.store);

    if (!stored || !removed) {
        const QString errorText = db.lastError().text();
        if (inTransaction)
            db.rollback();
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败:" << errorText;
        return Write::Failed;
    }
    if (!inTransaction || db.commit())
        return Write::Done;
    const QSqlError error = db.lastError();
    db.rollback();
    if (isLockError(error))
        return Write::Locked;
    qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败:" << error.text();
    return Write::Failed;
}

// The table becomes exactly the list (most recent first); a query kept keeps
// its count of uses.
Write replaceAllOn(QSqlDatabase &db, const QStringList &queries, Transaction transaction)
{
    const Begin begun = beginWrite(db, transaction);
    if (begun == Begin::Locked)
        return Write::Locked;
    if (begun == Begin::Failed)
        return Write::Failed;
    const bool inTransaction = begun == Begin::Began;
    QHash<QString, int> counts;
    QSqlQuery read(db);
    bool ok = read.exec(QStringLiteral("SELECT query, use_count FROM search_history"));
    while (ok && read.next())
        counts.insert(read.value(0).toString().toCaseFolded(), read.value(1).toInt());
    read.finish();
    QSqlQuery q(db);
    ok = ok && q.exec(QStringLiteral("DELETE FROM search_history"));
    ok = ok && q.prepare(QStringLiteral("INSERT INTO search_history (query, used_at, use_count) "
                                        "VALUES (:query, CURRENT_TIMESTAMP, :use_count)"));
    // Oldest first: the newest row is the most recent query.
    for (auto it = queries.crbegin(); ok && it != queries.crend(); ++it) {
        q.bindValue(QStringLiteral(":query"), *it);
        q.bindValue(QStringLiteral(":use_count"), qMax(1, counts.value(it->toCaseFolded())));
        ok = q.exec();
    }
    QSqlError error = ok ? QSqlError() : (q.lastError().isValid() ? q.lastError() : read.lastError());
    if (ok && (!inTransaction || db.commit()))
        return Write::Done;
    if (ok)
        error = db.lastError();
    if (inTransaction)
        db.rollback();
    if (isLockError(error))
        return Write::Locked;
    qWarning().noquote() << "SearchHistoryStore - 写入搜索历史失败:" << error.text();
    return Write::Failed;
}

Write writeChange(QSqlDatabase &db, const Change &change)
{
    if (change.kind == Change::Record)
        return recordQueryOn(db, change.text, Transaction::Own);
    if (change.kind == Change::Replace)
        return replaceAllOn(db, change.queries, Transaction::Own);
    QSqlError error;
    bool ok = false;
    if (change.kind == Change::Remove) {
        ok = removeQueryOn(db, change.text, &error);
    } else {
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral("DELETE FROM search_history"));
        error = q.lastError();
    }
    if (ok)
        return Write::Done;
    if (isLockError(error))
        return Write::Locked;
    qWarning().noquote() << "SearchHistoryStore - 删除搜索历史失败:" << error.text();
    return Write::Failed;
}

// work() run with another connection's lock waited for at most ms; the
// connection's own busy time-out is kept for the other work of its thread.
template <typename Work>
auto withShortBusyWait(QSqlDatabase &db, int ms, Work work)
{
    QSqlQuery pragma(db);
    const int previous = pragma.exec(QStringLiteral("PRAGMA busy_timeout")) && pragma.next()
                             ? pragma.value(0).toInt()
                             : -1;
    pragma.finish();
    if (previous > ms)
        pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    const auto result = work();
    if (previous > ms)
        pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(previous));
    return result;
}

// The change written with the write lock waited for a short time only.
Write writeWithShortBusyWait(QSqlDatabase &db, const Change &change)
{
    return withShortBusyWait(db, kWriteBusyTimeoutMs, [&] { return writeChange(db, change); });
}

// The position of the oldest change the writer may start (none of an account
// closing); -1 when there is none.
int nextWritable(const PendingWrites &p)
{
    for (int i = 0; i < p.queue.size(); ++i) {
        if (!p.closing.contains(p.queue.at(i).master))
            return i;
    }
    return -1;
}

int positionOf(const PendingWrites &p, quint64 serial)
{
    for (int i = 0; i < p.queue.size(); ++i) {
        if (p.queue.at(i).serial == serial)
            return i;
    }
    return -1;
}

// The pause before a write that failed (not for a lock) is tried again:
// doubled at every failure in a row, up to the longest. An account's closing
// tries once more at once.
constexpr int kFirstRetryPauseMs = 500;
constexpr int kLongestRetryPauseMs = 10000;

void startWriter(PendingWrites &p);

// Starts the writer again after the pause, from a timer of the application's
// thread: the pool thread is not held meanwhile. Called with p.mutex locked.
// Without an application a later change or the account's closing starts it.
void setRetry(PendingWrites &p)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (p.retrySet || !app)
        return;
    p.retrySet = true;
    const int pause = qMin(kLongestRetryPauseMs, kFirstRetryPauseMs << qMin(p.failedInARow - 1, 5));
    QMetaObject::invokeMethod(
        app,
        [pause] {
            QTimer::singleShot(pause, QCoreApplication::instance(), [] {
                PendingWrites &p = pending();
                std::unique_lock<std::mutex> lock(p.mutex);
                p.retrySet = false;
                startWriter(p);
            });
        },
        Qt::QueuedConnection);
}

// Writes the queue on a pool thread, each account's changes in their order.
// A change that meets another writer's lock stays in the queue and is tried
// again at once; one that fails for any other reason (a full disk, a store
// that cannot be read) stays as well, and the writer stops until its retry
// (setRetry). Only a written change leaves the queue; what is unwritten when
// its account closes is kept (settleAccount).
void drainPending()
{
    PendingWrites &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (int index = nextWritable(p); index >= 0; index = nextWritable(p)) {
        const PendingWrites::Queued next = p.queue.at(index);
        p.writing = next.serial;
        p.writingMaster = next.master;
        const std::function<void()> writeStarts = p.hooks.writeStarts;
        const std::function<void()> writeFails = p.hooks.writeFails;
        lock.unlock();
        if (writeStarts)
            writeStarts();
        QSqlDatabase db;
        Write result = Write::Failed;
        if (DatabaseWorkerConnection::acquire(next.master, db))
            result = writeWithShortBusyWait(db, next.change);
        else
            qWarning().noquote() << "SearchHistoryStore - 无法连接账号数据库，搜索历史的更改稍后再写";
        if (result == Write::Locked)
            QThread::msleep(kLockedRetryPauseMs);
        if (result == Write::Failed && writeFails)
            writeFails();
        lock.lock();
        p.writing = 0;
        p.writingMaster.clear();
        if (result == Write::Failed) {
            ++p.failedInARow;
            setRetry(p);
            p.idle.notify_all();
            break;
        }
        if (result == Write::Done) {
            p.failedInARow = 0;
            // The kept file goes with the last of its changes, once written.
            if (!next.keptFile.isEmpty())
                QFile::remove(next.keptFile);
            const int at = positionOf(p, next.serial);
            if (at >= 0)
                p.queue.removeAt(at);
            const auto account = p.accounts.find(next.master);
            if (account != p.accounts.end()) {
                ++account->settled;
                if (--account->unwritten <= 0)
                    p.accounts.erase(account);
            }
        }
        p.idle.notify_all();
    }
    p.running = false;
    p.idle.notify_all();
}

void startWriter(PendingWrites &p)
{
    if (p.running || nextWritable(p) < 0)
        return;
    p.running = true;
    QThreadPool::globalInstance()->start([] { drainPending(); });
}

// An account's changes not being written beyond kMaxUnwritten are folded into
// one that leaves the list as they would: the queue never holds more than
// the shown list can use, however long another writer holds the store.
constexpr int kMaxUnwritten = SearchHistoryStore::kLimit;

void foldUnwritten(PendingWrites &p, const QString &master)
{
    PendingWrites::Account &account = p.accounts[master];
    // An unknown list cannot be folded into one that replaces the table.
    if (account.unwritten <= kMaxUnwritten || !account.known)
        return;
    int kept = 0;
    QString keptFile;
    for (int i = p.queue.size() - 1; i >= 0; --i) {
        const PendingWrites::Queued &queued = p.queue.at(i);
        if (queued.master != master)
            continue;
        if (queued.serial == p.writing) {
            ++kept;
            continue;
        }
        if (!queued.keptFile.isEmpty())
            keptFile = queued.keptFile;
        p.queue.removeAt(i);
    }
    Change folded{Change::Replace, {}, account.queries};
    p.queue.append({master, folded, ++p.lastSerial, keptFile});
    account.unwritten = kept + 1;
}

QString keptFilePath(const QSqlDatabase &db)
{
    const QString store = db.databaseName();
    if (store.isEmpty())
        return {};
    return QFileInfo(store).absoluteDir().filePath(kKeptFileName);
}

// What an account's closing kept: the list its unwritten changes leave.
// cleared: the list is empty because the user cleared or removed what was
// there (an empty list alone never replaces a history). Where the list was
// unknown (the table could not be read), the unwritten changes themselves,
// oldest first (records and removals only), to be written onto the table
// as it is.
struct KeptList
{
    QStringList queries;
    bool cleared = false;
    QList<Change> changes;
};

const QString kRecordKey = QStringLiteral("record");
const QString kRemoveKey = QStringLiteral("remove");

// Written whole or not at all: the file replaces the earlier one only once
// it is complete on disk.
bool writeKeptFile(const QString &path, const KeptList &kept)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject root{{QStringLiteral("version"), 1}};
    if (!kept.changes.isEmpty()) {
        QJsonArray changes;
        for (const Change &change : kept.changes)
            changes.append(QJsonObject{{change.kind == Change::Remove ? kRemoveKey : kRecordKey, change.text}});
        root.insert(QStringLiteral("changes"), changes);
    } else {
        root.insert(QStringLiteral("queries"), QJsonArray::fromStringList(kept.queries));
    }
    if (kept.cleared)
        root.insert(QStringLiteral("cleared"), true);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit();
}

// The kept file read whole, within its bound, from a regular file only; nothing
// (and why in *error) when it is not one a closing wrote: a text that does not
// parse whole, a member the closing does not write, or an entry of another
// type is never taken in part for the history.
std::optional<KeptList> readKeptFile(const QString &path, QString *error)
{
    const BoundedFile file = BoundedFile::read(path, kMaxKeptFileBytes);
    if (!file.ok()) {
        *error = file.error;
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("不是 JSON: %1（位置 %2）").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("不是对象");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    static const QStringList known{QStringLiteral("version"), QStringLiteral("queries"), QStringLiteral("changes"),
                                   QStringLiteral("cleared")};
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("无法识别的成员 %1").arg(it.key());
            return std::nullopt;
        }
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isUndefined() && version != QJsonValue(1)) {
        *error = QStringLiteral("version 不是 1");
        return std::nullopt;
    }
    const QJsonValue cleared = root.value(QStringLiteral("cleared"));
    if (!cleared.isUndefined() && !cleared.isBool()) {
        *error = QStringLiteral("cleared 不是 true 或 false");
        return std::nullopt;
    }
    const QJsonValue changes = root.value(QStringLiteral("changes"));
    const QJsonValue queries = root.value(QStringLiteral("queries"));
    if (!changes.isUndefined() && !queries.isUndefined()) {
        *error = QStringLiteral("同时有 changes 和 queries");
        return std::nullopt;
    }
    if (!changes.isUndefined()) {
        if (!changes.isArray()) {
            *error = QStringLiteral("changes 不是列表");
            return std::nullopt;
        }
        KeptList kept;
        const QJsonArray array = changes.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonObject o = array.at(i).toObject();
            const bool remove = o.contains(kRemoveKey);
            const QJsonValue text = o.value(remove ? kRemoveKey : kRecordKey);
            const QString query = boundedQuery(text.toString());
            if (!array.at(i).isObject() || o.size() != 1 || !text.isString() || query.isEmpty()) {
                *error = QStringLiteral("第 %1 项更改无法识别").arg(i + 1);
                return std::nullopt;
            }
            kept.changes.append({remove ? Change::Remove : Change::Record, query, {}});
        }
        return kept;
    }
    if (!queries.isArray()) {
        *error = queries.isUndefined() ? QStringLiteral("没有 queries 列表") : QStringLiteral("queries 不是列表");
        return std::nullopt;
    }
    // The list as it was when the account closed: trimmed, one entry per
    // query whatever its case, at most the stored number.
    KeptList kept;
    const QJsonArray array = queries.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString query = boundedQuery(array.at(i).toString());
        if (!array.at(i).isString() || query.isEmpty()) {
            *error = QStringLiteral("第 %1 项不是搜索文本").arg(i + 1);
            return std::nullopt;
        }
        const bool seen = std::any_of(kept.queries.cbegin(), kept.queries.cend(), [&query](const QString &q) {
            return q.compare(query, Qt::CaseInsensitive) == 0;
        });
        if (!seen && kept.queries.size() < SearchHistoryStore::kLimit)
            kept.queries << query;
    }
    kept.cleared = cleared.toBool();
    return kept;
}

// Whether the calling thread runs the application's event loop, which a
// closing's wait may then keep turning.
bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// How often a closing that keeps the event loop turning looks whether its
// wait is over.
constexpr int kTurningPollMs = 10;

// Runs the calling thread's event loop, without user input, until done()
// holds (done() includes the wait's deadline). Returns early, with done() not
// holding, when the application quits (its event loops then end at once).
// Called and returns with p.mutex locked; done() is called with it locked.
// The loop looks at the writer's state on a short timer: nothing passes
// between the threads but that state, under its mutex.
void turnEventsUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kTurningPollMs);
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&lock, &done, &loop] {
        lock.lock();
        const bool over = done();
        lock.unlock();
        if (over)
            loop.exit(1);
    });
    lock.unlock();
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    lock.lock();
}

// An account whose list is unknown (its table could not be read when its
// first unwritten change came): the table is read again, and when none of
// the account's changes was written meanwhile, its list becomes the table
// with the changes still queued applied. Called on the GUI thread with
// p.mutex locked; unlocks it for the read.
void learnList(PendingWrites &p, std::unique_lock<std::mutex> &lock, QSqlDatabase &db, const QString &master)
{
    const auto before = p.accounts.constFind(master);
    if (before == p.accounts.constEnd() || before->known || p.writingMaster == master)
        return;
    const quint64 settled = before->settled;
    lock.unlock();
    // Tried again at every change and every showing: a store still held
    // fails at once instead of holding the window for the busy time-out.
    const std::optional<QStringList> stored =
        withShortBusyWait(db, 0, [&db] { return recentQueriesOn(db, -1); });
    lock.lock();
    const auto account = p.accounts.find(master);
    if (!stored || account == p.accounts.end() || account->known || account->settled != settled
        || p.writingMaster == master)
        return;
    QStringList queries = *stored;
    for (const PendingWrites::Queued &queued : std::as_const(p.queue)) {
        if (queued.master == master)
            applyChange(queries, queued.change);
    }
    account->queries = queries;
    account->known = true;
}

// Queues a change of the account open on the main connection `db` (GUI
// thread). keptFile: the file the change was read from, removed once the
// change is written.
bool queueChange(QSqlDatabase &db, const Change &change, const QString &keptFile = QString())
{
    PendingWrites &p = pending();
    const QString master = db.connectionName();
    std::unique_lock<std::mutex> lock(p.mutex);
    learnList(p, lock, db, master);
    if (!p.accounts.contains(master)) {
        // Nothing of this account is unwritten and only this thread queues:
        // the table as read now is what the queued changes apply to.
        lock.unlock();
        PendingWrites::Account account;
        QSqlError error;
        const std::optional<QStringList> stored = recentQueriesOn(db, -1, &error);
        if (stored) {
            account.queries = *stored;
        } else {
            // The change is written all the same; the list waits for a read.
            account.known = false;
            qWarning().noquote() << "SearchHistoryStore - 无法读取搜索历史（" << error.text()
                                 << "），更改仍会写入，读到之前只显示新的搜索";
        }
        lock.lock();
        p.accounts.insert(master, account);
    }
    PendingWrites::Account &account = p.accounts[master];
    applyChange(account.queries, change);
    // After a clearing or a whole list the table's rows no longer matter.
    if (change.kind == Change::Clear || change.kind == Change::Replace)
        account.known = true;
    ++account.unwritten;
    p.queue.append({master, change, ++p.lastSerial, keptFile});
    foldUnwritten(p, master);
    startWriter(p);
    return true;
}

} // namespace

bool SearchHistoryStore::recordQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    waitForPendingWrites();
    const Write result = recordQueryOn(db, trimmed, Transaction::MayJoin);
    if (result == Write::Locked)
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败: 数据库正被其他连接写入";
    return result == Write::Done;
}

void SearchHistoryStore::settleAccount(const QSqlDatabase &db, int waitMs, Wait how)
{
    const QString master = db.connectionName();
    PendingWrites &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    const QDeadlineTimer deadline(qMax(0, waitMs));
    // A change waiting for its retry after a failed write is tried once more
    // now, within the wait.
    startWriter(p);
    const auto over = [&p, &master, &deadline] {
        return !p.accounts.contains(master) || !p.running || deadline.hasExpired();
    };
    if (how == Wait::TurningEvents && !over() && onApplicationThread())
        turnEventsUntil(lock, over);
    while (!over())
        p.idle.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));
    if (!p.accounts.contains(master))
        return;
    // The writer starts nothing more of this account; a write under way ends
    // within its short wait for the lock.
    p.closing.insert(master);
    if (p.writingMaster == master) {
        const std::function<void()> meetsWrite = p.hooks.closingMeetsWrite;
        if (meetsWrite) {
            lock.unlock();
            meetsWrite();
            lock.lock();
        }
        while (p.writingMaster == master)
            p.idle.wait(lock);
    }
    p.closing.remove(master);
    // The write under way may have been the account's last unwritten change:
    // then nothing is left to keep.
    const auto found = p.accounts.find(master);
    if (found == p.accounts.end()) {
        startWriter(p);
        return;
    }
    const PendingWrites::Account account = *found;
    p.accounts.erase(found);
    KeptList kept{account.queries, account.queries.isEmpty(), {}};
    if (!account.known) {
        // Not the list, which is unknown: the changes, to be written onto
        // the table as it will be.
        kept = KeptList();
        for (const PendingWrites::Queued &queued : std::as_const(p.queue)) {
            if (queued.master == master)
                kept.changes.append(queued.change);
        }
    }
    p.queue.removeIf([&master](const PendingWrites::Queued &queued) { return queued.master == master; });
    startWriter(p);
    lock.unlock();
    const QString path = keptFilePath(db);
    if (!path.isEmpty() && writeKeptFile(path, kept)) {
        qWarning().noquote() << "SearchHistoryStore - 账号关闭时仍有" << account.unwritten
                             << "项搜索历史更改未能写入，已保存，下次打开该账号时写入:" << path;
        return;
    }
    qWarning().noquote() << "SearchHistoryStore - 账号关闭时仍有" << account.unwritten
                         << "项搜索历史更改未能写入，也无法保存到" << path;
}

void SearchHistoryStore::restoreKept(QSqlDatabase &db)
{
    const QString path = keptFilePath(db);
    // A symlink counts whatever it leads to (or not): it is looked at too.
    if (path.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return;
    QString error;
    const std::optional<KeptList> kept = readKeptFile(path, &error);
    if (!kept) {
        // Left in place it would fail again at every opening.
        DatabaseManager::setUnreadableFileAside(path, QStringLiteral("SearchHistoryStore - 无法读取上次关闭时未写入的搜索历史:"),
                                                error);
        return;
    }
    if (!kept->changes.isEmpty()) {
        // Written onto the table as it is; the file goes with the last.
        for (qsizetype i = 0; i < kept->changes.size(); ++i)
            queueChange(db, kept->changes.at(i), i + 1 == kept->changes.size() ? path : QString());
        return;
    }
    if (kept->queries.isEmpty() && !kept->cleared) {
        // Nothing to write: an empty list never replaces a history.
        qInfo().noquote() << "SearchHistoryStore - 上次关闭时保存的搜索历史为空，未写入:" << path;
        QFile::remove(path);
        return;
    }
    const Change change = kept->queries.isEmpty() ? Change{Change::Clear, {}, {}}
                                                  : Change{Change::Replace, {}, kept->queries};
    queueChange(db, change, path);
}

bool SearchHistoryStore::recordQueryLater(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    return queueChange(db, {Change::Record, trimmed, {}});
}

void SearchHistoryStore::waitForPendingWrites()
{
    PendingWrites &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    while (p.running)
        p.idle.wait(lock);
}

void SearchHistoryStore::setTestHooks(TestHooks hooks)
{
    PendingWrites &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.hooks = std::move(hooks);
}

int SearchHistoryStore::queuedChanges()
{
    PendingWrites &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    return int(p.queue.size());
}

QStringList SearchHistoryStore::recentQueries(int limit)
{
    QSqlDatabase db;
    if (limit < 1 || !mainConnection(&db))
        return {};
    {
        PendingWrites &p = pending();
        std::unique_lock<std::mutex> lock(p.mutex);
        learnList(p, lock, db, db.connectionName());
        // An unknown list shows what the unwritten changes put there.
        const auto account = p.accounts.constFind(db.connectionName());
        if (account != p.accounts.constEnd())
            return account->queries.mid(0, limit);
    }
    QSqlError error;
    const std::optional<QStringList> stored = recentQueriesOn(db, limit, &error);
    if (!stored)
        qWarning().noquote() << "SearchHistoryStore::recentQueries - 无法读取搜索历史:" << error.text();
    return stored.value_or(QStringList());
}

bool SearchHistoryStore::removeQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    return queueChange(db, {Change::Remove, trimmed, {}});
}

bool SearchHistoryStore::clear()
{
    QSqlDatabase db;
    if (!mainConnection(&db))
        return false;
    return queueChange(db, {Change::Clear, {}, {}});
}

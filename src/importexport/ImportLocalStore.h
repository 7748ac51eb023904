#pragma once

// The store's side of an import: the writers of its tables and what one
// import wrote (ImportExportManager's parts only).

#include "importexport/ImportExportManager.h"
#include "importexport/OffGuiThread.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The store's side of an import (a namespace of its own: the manager's
// LocalStore holds them).
namespace importwriteback {

// The write-back of one table, keyed by cloud id: its rows' cloud ids are
// read once, and the insert and the update are prepared once and reused for
// every record. An update keeps what the reply does not carry: a column of
// keepWhenEmpty keeps its value when the record's is null or empty.
class CloudKeyedWriter
{
public:
    CloudKeyedWriter(QSqlDatabase db, const char *table, const QStringList &columns, const QStringList &keepWhenEmpty)
        : m_db(db)
        , m_table(QLatin1String(table))
        , m_columns(columns)
        , m_keep(keepWhenEmpty)
        , m_insert(db)
        , m_update(db)
    {
    }

    bool prepare(QString *error)
    {
        QSqlQuery rows(m_db);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT cloud_id, id FROM %1 ORDER BY id").arg(m_table))) {
            *error = rows.lastError().text();
            return false;
        }
        while (rows.next()) {
            m_before.insert(rows.value(1).toInt());
            if (rows.value(0).isNull())
                continue;
            const int cloudId = rows.value(0).toInt();
            if (!m_byCloudId.contains(cloudId))
                m_byCloudId.insert(cloudId, rows.value(1).toInt());
        }
        QStringList marks;
        QStringList sets;
        for (const QString &column : m_columns) {
            marks << QStringLiteral("?");
            sets << (m_keep.contains(column) ? QStringLiteral("%1 = COALESCE(NULLIF(?, ''), %1)").arg(column)
                                             : QStringLiteral("%1 = ?").arg(column));
        }
        marks << QStringLiteral("?");
        if (!m_insert.prepare(QStringLiteral("INSERT INTO %1 (%2, cloud_id) VALUES (%3)")
                                  .arg(m_table, m_columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))))
            || !m_update.prepare(
                QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(m_table, sets.join(QStringLiteral(", "))))) {
            *error = m_insert.lastError().isValid() ? m_insert.lastError().text() : m_update.lastError().text();
            return false;
        }
        return true;
    }

    // The local row of a cloud id, 0 when there is none.
    int localId(int cloudId) const { return m_byCloudId.value(cloudId, 0); }
    // Whether a local row was in the table before this write-back.
    bool existedBefore(int localId) const { return m_before.contains(localId); }
    // The indexes of a whole table go on a pool thread (freeing them is
    // work in proportion to the library).
    void releaseIndexes() { releaseOnWorker(m_byCloudId, m_before); }

    bool write(int cloudId, const QVariantList &values, int *localId, QString *error)
    {
        int found = m_byCloudId.value(cloudId, 0);
        if (found > 0) {
            if (!run(m_update, values, found, error))
                return false;
            // A row deleted meanwhile is written anew.
            if (m_update.numRowsAffected() == 0)
                found = 0;
        }
        if (found <= 0) {
            if (!run(m_insert, values, cloudId, error))
                return false;
            found = m_insert.lastInsertId().toInt();
            m_undo.append({cloudId, m_byCloudId.value(cloudId, 0)});
            m_byCloudId.insert(cloudId, found);
        }
        if (localId)
            *localId = found;
        return true;
    }

    // The transaction of a piece ended: its rows stay, or they are gone
    // and so are the cloud ids they were found under.
    void committed() { m_undo.clear(); }
    void rolledBack()
    {
        for (auto it = m_undo.crbegin(); it != m_undo.crend(); ++it) {
            if (it->second > 0)
                m_byCloudId.insert(it->first, it->second);
            else
                m_byCloudId.remove(it->first);
        }
        m_undo.clear();
    }

private:
    static bool run(QSqlQuery &q, const QVariantList &values, int last, QString *error)
    {
        int i = 0;
        for (const QVariant &v : values)
            q.bindValue(i++, v);
        q.bindValue(i, last);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    }


private:
    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    QStringList m_keep;
    QSqlQuery m_insert;
    QSqlQuery m_update;
    QHash<int, int> m_byCloudId;
    QSet<int> m_before; // the rows before the write-back
    QList<QPair<int, int>> m_undo; // rows the open piece inserted: cloud id, the row it named before (0: none)
};

// The commit of a write-back of 100,000 rows would also flush the store's
// log to the disk and copy it into the store file (SQLite's checkpoint):
// a second and more of disk work in one call on the GUI thread. While the
// write-back runs, the main connection leaves both to the checkpoint that
// flush() runs on a pool thread after the commit; the connection's own
// settings come back once that is done. Stores not in WAL mode are left as
// they are.
class DeferredFlush
{
public:
    explicit DeferredFlush(QSqlDatabase db)
        : m_db(db)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next()
            || q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return;
        if (!q.exec(QStringLiteral("PRAGMA synchronous")) || !q.next())
            return;
        m_synchronous = q.value(0).toInt();
        if (!q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) || !q.next())
            return;
        m_autoCheckpoint = q.value(0).toInt();
        m_active = true;
        // Outside a transaction: SQLite refuses the first inside one.
        if (!q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))
            || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")))
            qWarning().noquote() << "ImportExportManager - deferred flush not set:" << q.lastError().text();
    }
    ~DeferredFlush() { flush(); }
    DeferredFlush(const DeferredFlush &) = delete;
    DeferredFlush &operator=(const DeferredFlush &) = delete;

    // After the commit (or the rollback): the log is flushed and copied into
    // the store by a connection of a pool thread, then the settings return.
    // `tick` runs every half second of the wait. A checkpoint that cannot
    // copy the whole log (a reader still holds an older state of the store)
    // may not flush it either: the log file itself goes to the disk then,
    // through `flushFile` (flushToDisk when not given). Empty once the commit
    // is on the disk, else why it may not be.
    QString flush(const std::function<void()> &tick = {},
                  const std::function<QString(const QString &)> &flushFile = {})
    {
        if (!m_active)
            return QString();
        m_active = false;
        const QString master = m_db.connectionName();
        const QString log = m_db.databaseName() + QStringLiteral("-wal");
        const std::function<QString(const QString &)> flushLog =
            flushFile ? flushFile : [](const QString &path) { return flushToDisk(path); };
        const QString failed = waitForWorker([master, log, flushLog]() -> QString {
            QSqlDatabase worker;
            if (DatabaseWorkerConnection::acquire(master, worker)) {
                QSqlQuery q(worker);
                // busy, frames in the log, frames copied into the store
                if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
                    qWarning().noquote() << "ImportExportManager - checkpoint after the write-back failed:"
                                         << q.lastError().text();
                else if (q.value(0).toInt() == 0 && q.value(2).toInt() >= q.value(1).toInt())
                    return QString();
            }
            return flushLog(log);
        }, tick);
        if (!failed.isEmpty())
            qWarning().noquote() << "ImportExportManager - the write-back's log is not flushed:" << failed;
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA synchronous = %1").arg(m_synchronous))
            || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_autoCheckpoint)))
            qWarning().noquote() << "ImportExportManager - store settings not restored:" << q.lastError().text();
        return failed;
    }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    int m_synchronous = 2;
    int m_autoCheckpoint = 1000;
};

} // namespace importwriteback

using importwriteback::CloudKeyedWriter;
using importwriteback::DeferredFlush;

// The store's side of one import: the writers of the four tables, prepared
// once, what each record's cloud id found, and what the counts told at the
// end are made of.
class ImportExportManager::LocalStore
{
public:
    explicit LocalStore(QSqlDatabase db)
        : flush(db)
        , groups(db, "category_groups",
                 {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("sort_order"),
                  QStringLiteral("team_id"), QStringLiteral("created_at"), QStringLiteral("updated_at")},
                 keep())
        , categoryRows(db, "categories",
                       {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("group_id"),
                        QStringLiteral("sort_order"), QStringLiteral("team_id"), QStringLiteral("created_at"),
                        QStringLiteral("updated_at")},
                       keep())
        , scriptRows(db, "scripts",
                     {QStringLiteral("category_id"), QStringLiteral("title"), QStringLiteral("plain_content"),
                      QStringLiteral("json_data"), QStringLiteral("image_files"), QStringLiteral("color"),
                      QStringLiteral("text_color"), QStringLiteral("sort_order"), QStringLiteral("item_type"),
                      QStringLiteral("hotkey"), QStringLiteral("match_keywords"), QStringLiteral("attachment_file"),
                      QStringLiteral("cloud_category_id"), QStringLiteral("team_id"), QStringLiteral("created_at"),
                      QStringLiteral("updated_at")},
                     keep())
        , phraseRows(db, "frequent_phrases",
                     {QStringLiteral("content"), QStringLiteral("sort_order"), QStringLiteral("created_at"),
                      QStringLiteral("updated_at")},
                     keep())
        , byContent(db)
        , drop(db)
    {
    }

    static QStringList keep()
    {
        return {QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("color")};
    }

    bool prepare(QString *error)
    {
        for (CloudKeyedWriter *w : {&groups, &categoryRows, &scriptRows, &phraseRows})
            if (!w->prepare(error))
                return false;
        return byContent.prepare(QStringLiteral(
                   "SELECT id FROM frequent_phrases WHERE content = ? AND (cloud_id IS NULL OR cloud_id <> ?)"))
               && drop.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE id = ?"));
    }

    // A script row of the file stored under a cloud id: the first such row
    // is remembered by its label and row; rows after it make a merge to tell.
    struct StoredScript
    {
        QString label;
        QList<int> rows; // of the rows after the first, when there are any
        int firstRow = 0;
        int count = 0;
    };

    // What one piece wrote, apart from what the pieces before it committed:
    // it counts only once the piece's transaction is committed.
    struct Written
    {
        QMap<int, int> localGroupByCloud;
        QHash<int, int> localCategoryByCloud;
        QSet<int> categories;
        QHash<int, StoredScript> scripts; // by cloud id; of a script an earlier piece stored, only its rows
        QSet<int> knownScripts;
        QSet<int> phrases;
        QSet<int> knownPhrases;
    };

    int localGroup(int cloudId) const
    {
        return piece.localGroupByCloud.value(cloudId, localGroupByCloud.value(cloudId, 0));
    }
    int localCategory(int cloudId) const
    {
        return piece.localCategoryByCloud.value(cloudId, localCategoryByCloud.value(cloudId, 0));
    }
    // A script row of the file stored under a cloud id.
    void storeScript(int cloudId, const QString &label, int row)
    {
        StoredScript &stored = piece.scripts[cloudId];
        if (stored.count++ == 0 && !scripts.contains(cloudId)) {
            stored.label = label;
            stored.firstRow = row;
        } else {
            stored.rows.append(row);
        }
    }
    // The piece's transaction is committed: what it wrote counts.
    void commitPiece()
    {
        for (auto it = piece.localGroupByCloud.cbegin(); it != piece.localGroupByCloud.cend(); ++it)
            localGroupByCloud.insert(it.key(), it.value());
        for (auto it = piece.localCategoryByCloud.cbegin(); it != piece.localCategoryByCloud.cend(); ++it)
            localCategoryByCloud.insert(it.key(), it.value());
        categories.unite(piece.categories);
        for (auto it = piece.scripts.cbegin(); it != piece.scripts.cend(); ++it) {
            const auto before = scripts.find(it.key());
            if (before == scripts.end()) {
                scripts.insert(it.key(), it.value());
            } else {
                before->count += it->count;
                before->rows += it->rows;
            }
        }
        knownScripts.unite(piece.knownScripts);
        phrases.unite(piece.phrases);
        knownPhrases.unite(piece.knownPhrases);
        piece = Written();
        for (CloudKeyedWriter *w : {&groups, &categoryRows, &scriptRows, &phraseRows})
            w->committed();
        wrote = true;
    }
    // The piece's transaction was rolled back: nothing of it is in the store.
    void dropPiece()
    {
        piece = Written();
        for (CloudKeyedWriter *w : {&groups, &categoryRows, &scriptRows, &phraseRows})
            w->rolledBack();
    }

    DeferredFlush flush;
    CloudKeyedWriter groups;
    CloudKeyedWriter categoryRows;
    CloudKeyedWriter scriptRows;
    CloudKeyedWriter phraseRows;
    QSqlQuery byContent;
    QSqlQuery drop;
    bool wrote = false; // a piece is in the store
    // What the pieces committed so far wrote:
    QMap<int, int> localGroupByCloud;
    QHash<int, int> localCategoryByCloud;
    QSet<int> categories;
    QHash<int, StoredScript> scripts; // by cloud id
    QSet<int> knownScripts;           // of these, the cloud ids of rows the library held before
    QSet<int> phrases;
    QSet<int> knownPhrases; // of these, the cloud ids of texts the library held before
    Written piece;          // of the piece being written
};

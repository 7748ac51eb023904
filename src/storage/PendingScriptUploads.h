#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Script edits that are saved in the local store but that the cloud has not
// taken yet (it refused or could not be reached). Each is retried before the
// next download, and no download may overwrite such a row: the local text
// wins until the cloud has it.
//
// One row per script in "pending_script_uploads". Every function works on the
// connection it is given, so the download writers call it inside their own
// transaction on their own thread.
namespace PendingScriptUploads {

struct Entry
{
    int scriptId = -1;
    int attempts = 0;       // retries that failed since the edit
    QString lastError;
};

// Marks the script as not yet in the cloud (a later refusal keeps the count).
bool record(QSqlDatabase db, int scriptId, const QString &error);
// The cloud has the script now, or it is gone.
bool clear(QSqlDatabase db, int scriptId);
// Counts one more failed retry; returns the new count (-1 on a store error).
int noteFailedRetry(QSqlDatabase db, int scriptId, const QString &error);
QList<Entry> entries(QSqlDatabase db);
bool isPending(QSqlDatabase db, int scriptId);

// The local rows of every pending script, read before a download writes and
// put back after it, inside the same transaction. A row the download changed
// gets its local content back; a row the download replaced (full download) is
// found again by its cloud id; a row the cloud deleted is kept as a local row
// without cloud id, so that the retry creates it again. Only a row whose
// category is gone too cannot be kept: it is counted in lostRows.
struct Snapshot
{
    struct Row
    {
        Entry entry;
        QVariant cloudId;
        QVariant cloudCategoryId;
        int categoryId = -1;
        QList<QVariant> content;   // the columns of kContentColumns, in order
    };
    QList<Row> rows;
    bool isEmpty() const { return rows.isEmpty(); }
};

struct RestoreResult
{
    bool ok = true;
    int restoredRows = 0;
    int detachedRows = 0;   // deleted in the cloud, kept locally without cloud id
    int lostRows = 0;
    QString error;
};

// Throws nothing; a failed read gives ok == false and an empty snapshot.
Snapshot take(QSqlDatabase db, bool *ok = nullptr);
RestoreResult restore(QSqlDatabase db, const Snapshot &snapshot);

} // namespace PendingScriptUploads

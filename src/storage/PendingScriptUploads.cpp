#include "storage/PendingScriptUploads.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace PendingScriptUploads {

namespace {

// What a local edit changes and a download must not take back. The order,
// category and cloud ids stay as the cloud has them.
const QStringList kContentColumns = {
    QStringLiteral("title"),      QStringLiteral("plain_content"),  QStringLiteral("json_data"),
    QStringLiteral("image_files"), QStringLiteral("color"),          QStringLiteral("text_color"),
    QStringLiteral("item_type"),  QStringLiteral("hotkey"),         QStringLiteral("match_keywords"),
    QStringLiteral("attachment_file"), QStringLiteral("updated_at")};

bool run(QSqlQuery &q, const char *where)
{
    if (q.exec())
        return true;
    qWarning().noquote() << "PendingScriptUploads::" << where << "-" << q.lastError().text();
    return false;
}

int selectInt(QSqlDatabase db, const QString &sql, const QVariantList &values, const char *where)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!run(q, where) || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool setContent(QSqlDatabase db, int scriptId, const QList<QVariant> &content)
{
    QStringList sets;
    for (const QString &column : kContentColumns)
        sets << column + QStringLiteral(" = ?");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE scripts SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))));
    for (const QVariant &v : content)
        q.addBindValue(v);
    q.addBindValue(scriptId);
    return run(q, "restore(update)");
}

bool rekey(QSqlDatabase db, int oldId, const Entry &entry, int newId)
{
    QSqlQuery drop(db);
    drop.prepare(QStringLiteral("DELETE FROM pending_script_uploads WHERE script_id = ?"));
    drop.addBindValue(oldId);
    QSqlQuery add(db);
    add.prepare(QStringLiteral("INSERT OR REPLACE INTO pending_script_uploads (script_id, attempts, last_error) "
                               "VALUES (?, ?, ?)"));
    add.addBindValue(newId);
    add.addBindValue(entry.attempts);
    add.addBindValue(entry.lastError);
    return run(drop, "restore(rekey)") && run(add, "restore(rekey)");
}

} // namespace

bool record(QSqlDatabase db, int scriptId, const QString &error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO pending_script_uploads (script_id, attempts, last_error) VALUES (?, 0, ?) "
                             "ON CONFLICT(script_id) DO UPDATE SET last_error = excluded.last_error"));
    q.addBindValue(scriptId);
    q.addBindValue(error);
    return run(q, "record");
}

bool clear(QSqlDatabase db, int scriptId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM pending_script_uploads WHERE script_id = ?"));
    q.addBindValue(scriptId);
    return run(q, "clear");
}

int noteFailedRetry(QSqlDatabase db, int scriptId, const QString &error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE pending_script_uploads SET attempts = attempts + 1, last_error = ? "
                             "WHERE script_id = ?"));
    q.addBindValue(error);
    q.addBindValue(scriptId);
    if (!run(q, "noteFailedRetry"))
        return -1;
    return selectInt(db, QStringLiteral("SELECT attempts FROM pending_script_uploads WHERE script_id = ?"), {scriptId},
                     "noteFailedRetry");
}

QList<Entry> entries(QSqlDatabase db)
{
    QList<Entry> out;
    QSqlQuery q(db);
    // The least tried first: one edit the cloud keeps refusing does not hold
    // back the others.
    q.prepare(QStringLiteral("SELECT script_id, attempts, last_error FROM pending_script_uploads "
                             "ORDER BY attempts ASC, recorded_at ASC, script_id ASC"));
    if (!run(q, "entries"))
        return out;
    while (q.next())
        out.append(Entry{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return out;
}

bool isPending(QSqlDatabase db, int scriptId)
{
    return selectInt(db, QStringLiteral("SELECT COUNT(1) FROM pending_script_uploads WHERE script_id = ?"), {scriptId},
                     "isPending")
           > 0;
}

Snapshot take(QSqlDatabase db, bool *ok)
{
    Snapshot snapshot;
    QStringList columns;
    for (const QString &column : kContentColumns)
        columns << QStringLiteral("s.") + column;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT p.script_id, p.attempts, p.last_error, s.cloud_id, s.cloud_category_id, "
                             "s.category_id, %1 FROM pending_script_uploads p JOIN scripts s ON s.id = p.script_id "
                             "ORDER BY p.script_id")
                  .arg(columns.join(QStringLiteral(", "))));
    const bool read = run(q, "take");
    while (read && q.next()) {
        Snapshot::Row row;
        row.entry = Entry{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()};
        row.cloudId = q.value(3).toInt() > 0 ? q.value(3) : QVariant();
        row.cloudCategoryId = q.value(4);
        row.categoryId = q.value(5).toInt();
        for (int i = 0; i < kContentColumns.size(); ++i)
            row.content.append(q.value(6 + i));
        snapshot.rows.append(row);
    }
    if (ok)
        *ok = read;
    return snapshot;
}

RestoreResult restore(QSqlDatabase db, const Snapshot &snapshot)
{
    RestoreResult result;
    auto fail = [&result](const QString &text) {
        result.ok = false;
        result.error = text;
        return result;
    };
    for (const Snapshot::Row &row : snapshot.rows) {
        const int oldId = row.entry.scriptId;
        // The same row, still holding the same cloud record: content back.
        const int sameRow = selectInt(db,
                                      QStringLiteral("SELECT id FROM scripts WHERE id = ? AND "
                                                     "((cloud_id IS NULL AND ? IS NULL) OR cloud_id = ?)"),
                                      {oldId, row.cloudId, row.cloudId}, "restore(find)");
        if (sameRow == oldId) {
            if (!setContent(db, oldId, row.content))
                return fail(QStringLiteral("restore"));
            ++result.restoredRows;
            continue;
        }
        // The download replaced the row: the cloud record is found again by id.
        const int replaced = row.cloudId.isValid()
                                 ? selectInt(db, QStringLiteral("SELECT MIN(id) FROM scripts WHERE cloud_id = ?"),
                                             {row.cloudId}, "restore(find)")
                                 : -1;
        if (replaced > 0) {
            if (!setContent(db, replaced, row.content) || !rekey(db, oldId, row.entry, replaced))
                return fail(QStringLiteral("restore"));
            ++result.restoredRows;
            continue;
        }
        // The cloud deleted the script: keep the edit as a local row, which
        // the next retry creates in the cloud again.
        int category = selectInt(db, QStringLiteral("SELECT id FROM categories WHERE id = ?"), {row.categoryId},
                                 "restore(category)");
        if (category < 1 && row.cloudCategoryId.toInt() > 0)
            category = selectInt(db, QStringLiteral("SELECT MIN(id) FROM categories WHERE cloud_id = ?"),
                                 {row.cloudCategoryId}, "restore(category)");
        if (category < 1) {
            qWarning() << "PendingScriptUploads::restore - 话术与其分类均已在云端删除，本地修改无法保留，ID:" << oldId;
            QSqlQuery drop(db);
            drop.prepare(QStringLiteral("DELETE FROM pending_script_uploads WHERE script_id = ?"));
            drop.addBindValue(oldId);
            run(drop, "restore(drop)");
            ++result.lostRows;
            continue;
        }
        QStringList marks;
        for (int i = 0; i < kContentColumns.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO scripts (category_id, cloud_category_id, sort_order, %1) "
                                      "VALUES (?, ?, (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM scripts "
                                      "WHERE category_id = ?), %2)")
                           .arg(kContentColumns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        insert.addBindValue(category);
        insert.addBindValue(row.cloudCategoryId);
        insert.addBindValue(category);
        for (const QVariant &v : row.content)
            insert.addBindValue(v);
        if (!run(insert, "restore(insert)"))
            return fail(QStringLiteral("restore"));
        const int newId = insert.lastInsertId().toInt();
        if (newId != oldId) {
            if (!rekey(db, oldId, row.entry, newId))
                return fail(QStringLiteral("restore"));
        }
        ++result.detachedRows;
    }
    if (!snapshot.rows.isEmpty())
        qInfo() << "PendingScriptUploads::restore - 保留未上传的本地修改:" << result.restoredRows
                << "重新作为本地话术:" << result.detachedRows << "无法保留:" << result.lostRows;
    return result;
}

} // namespace PendingScriptUploads

#include "storage/UnsentEdits.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace UnsentEdits {

namespace {

// Rows read from the old store, in the columns both stores have.
struct Rows
{
    QString table;
    QStringList columns;
    QList<QVariantList> values;
};

bool columnsOf(QSqlDatabase db, const QString &table, QStringList *columns)
{
    QSqlQuery q(db);
    // PRAGMA takes no bound values; the table names are our own.
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (q.next())
        columns->append(q.value(1).toString());
    return true;
}

// Reads the rows of table that match where, in the columns the new store
// has as well. A table the old store does not have gives no rows.
bool read(QSqlDatabase from, QSqlDatabase to, const QString &table, const QString &where, Rows *rows)
{
    rows->table = table;
    QStringList fromColumns, toColumns;
    if (!columnsOf(from, table, &fromColumns) || !columnsOf(to, table, &toColumns))
        return false;
    for (const QString &column : std::as_const(fromColumns)) {
        if (toColumns.contains(column))
            rows->columns.append(column);
    }
    if (rows->columns.isEmpty())
        return true;
    QSqlQuery q(from);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(rows->columns.join(QLatin1Char(',')), table, where))) {
        qWarning().noquote() << "UnsentEdits::read -" << table << q.lastError().text();
        return false;
    }
    while (q.next()) {
        QVariantList values;
        for (int i = 0; i < rows->columns.size(); ++i)
            values.append(q.value(i));
        rows->values.append(values);
    }
    // A read that ends on damaged pages stops with an error, not at the end.
    return q.lastError().type() == QSqlError::NoError;
}

bool write(QSqlDatabase to, const Rows &rows)
{
    if (rows.values.isEmpty())
        return true;
    QStringList marks;
    for (int i = 0; i < rows.columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(to);
    if (!q.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                       .arg(rows.table, rows.columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
        return false;
    for (const QVariantList &values : rows.values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec()) {
            qWarning().noquote() << "UnsentEdits::write -" << rows.table << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool hasTable(QSqlDatabase db, const QString &table, bool *ok)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    *ok = q.exec();
    return *ok && q.next();
}

// Everything to carry, read before anything is written.
bool readAll(QSqlDatabase from, QSqlDatabase to, QList<Rows> *out, int *edits)
{
    bool ok = true;
    const bool scriptMarks = hasTable(from, QStringLiteral("pending_script_uploads"), &ok);
    if (!ok)
        return false;
    const bool phraseMarks = hasTable(from, QStringLiteral("pending_phrase_uploads"), &ok);
    if (!ok)
        return false;
    const bool groups = hasTable(from, QStringLiteral("category_groups"), &ok);
    if (!ok)
        return false;

    const QString marked = QStringLiteral("SELECT script_id FROM pending_script_uploads");
    const QString categories = QStringLiteral("SELECT category_id FROM scripts WHERE id IN (%1)").arg(marked);
    struct Step
    {
        bool wanted;
        QString table;
        QString where;
    };
    const QList<Step> steps = {
        {scriptMarks && groups, QStringLiteral("category_groups"),
         QStringLiteral("id IN (SELECT group_id FROM categories WHERE id IN (%1))").arg(categories)},
        {scriptMarks, QStringLiteral("categories"), QStringLiteral("id IN (%1)").arg(categories)},
        {scriptMarks, QStringLiteral("scripts"), QStringLiteral("id IN (%1)").arg(marked)},
        {scriptMarks, QStringLiteral("pending_script_uploads"), QStringLiteral("script_id IN (SELECT id FROM scripts)")},
        // The phrase marks include the order of the whole list: the phrases
        // go along whole.
        {phraseMarks, QStringLiteral("frequent_phrases"),
         QStringLiteral("EXISTS (SELECT 1 FROM pending_phrase_uploads)")},
        {phraseMarks, QStringLiteral("pending_phrase_uploads"), QStringLiteral("1")},
    };
    for (const Step &step : steps) {
        if (!step.wanted)
            continue;
        Rows rows;
        if (!read(from, to, step.table, step.where, &rows))
            return false;
        if (step.table.startsWith(QLatin1String("pending_")))
            *edits += int(rows.values.size());
        out->append(rows);
    }
    return true;
}

} // namespace

CarryResult carry(const QString &fromPath, QSqlDatabase to)
{
    CarryResult result;
    QList<Rows> rows;
    const QString name = QStringLiteral("unsent_edits_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        QSqlDatabase from = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        from.setDatabaseName(fromPath);
        from.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        result.read = from.open() && readAll(from, to, &rows, &result.edits);
        from.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!result.read) {
        qWarning().noquote() << "UnsentEdits::carry - 无法读取移到一旁的数据:" << fromPath;
        result.edits = 0;
        return result;
    }
    if (result.edits == 0)
        return result;
    bool written = to.transaction();
    for (const Rows &table : std::as_const(rows))
        written = written && write(to, table);
    if (!written || !to.commit()) {
        to.rollback();
        qWarning().noquote() << "UnsentEdits::carry - 无法写入新的本地数据";
        result.read = false;
        result.edits = 0;
        return result;
    }
    qInfo().noquote() << "UnsentEdits::carry - 已转入尚未上传的修改:" << result.edits;
    return result;
}

bool holdsMoreThanUnsentEdits(QSqlDatabase db)
{
    QSqlQuery q(db);
    const bool read = q.exec(QStringLiteral(
        "SELECT EXISTS (SELECT 1 FROM scripts WHERE id NOT IN (SELECT script_id FROM pending_script_uploads)) "
        "OR EXISTS (SELECT 1 FROM categories c WHERE NOT EXISTS (SELECT 1 FROM scripts s JOIN pending_script_uploads p "
        "ON p.script_id = s.id WHERE s.category_id = c.id))"));
    if (read && q.next())
        return q.value(0).toBool();
    // A store without the marks' table (an upgrade that failed): whatever
    // it holds is its library.
    QSqlQuery any(db);
    return any.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM categories) OR EXISTS (SELECT 1 FROM scripts)"))
           && any.next() && any.value(0).toBool();
}

} // namespace UnsentEdits

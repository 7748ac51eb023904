#include "storage/LocalEditWatch.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace LocalEditWatch {

namespace {

struct Watched
{
    const char *table;
    int kind;
};
// The kind is the index of the table here and in Edits.
constexpr Watched kTables[] = {{"scripts", 0}, {"categories", 1}, {"category_groups", 2}, {"frequent_phrases", 3}};

QSet<int> &setOf(Edits *edits, int kind)
{
    switch (kind) {
    case 0:
        return edits->scripts;
    case 1:
        return edits->categories;
    case 2:
        return edits->groups;
    default:
        return edits->phrases;
    }
}

bool run(QSqlDatabase db, const QString &sql, const char *where)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    qWarning().noquote() << "LocalEditWatch::" << where << "-" << q.lastError().text();
    return false;
}

// One row a cloud id: the row as it was and as it is now, where it has one.
QString recordRow(int kind, const char *row)
{
    return QStringLiteral("INSERT OR IGNORE INTO local_edit_log (kind, cloud_id) SELECT %1, %2.cloud_id "
                          "WHERE %2.cloud_id > 0;")
        .arg(kind)
        .arg(QLatin1String(row));
}

QStringList triggerNames()
{
    QStringList names;
    for (const Watched &w : kTables)
        for (const char *event : {"insert", "update", "delete"})
            names << QStringLiteral("local_edit_%1_%2").arg(QLatin1String(w.table), QLatin1String(event));
    return names;
}

} // namespace

void Edits::unite(const Edits &other)
{
    scripts.unite(other.scripts);
    categories.unite(other.categories);
    groups.unite(other.groups);
    phrases.unite(other.phrases);
}

bool begin(QSqlDatabase db)
{
    bool ok = run(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS local_edit_log (kind INTEGER NOT NULL, "
                                     "cloud_id INTEGER NOT NULL, PRIMARY KEY (kind, cloud_id)) WITHOUT ROWID"),
                  "begin")
              && run(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS local_edit_own (one INTEGER)"), "begin")
              && run(db, QStringLiteral("DELETE FROM temp.local_edit_log"), "begin")
              && run(db, QStringLiteral("DELETE FROM temp.local_edit_own"), "begin");
    for (const Watched &w : kTables) {
        const QString table = QLatin1String(w.table);
        const struct {
            const char *event;
            QString body;
        } triggers[] = {{"insert", recordRow(w.kind, "NEW")},
                        {"update", recordRow(w.kind, "OLD") + recordRow(w.kind, "NEW")},
                        {"delete", recordRow(w.kind, "OLD")}};
        for (const auto &t : triggers) {
            const QString event = QLatin1String(t.event);
            ok = ok
                 && run(db,
                        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS local_edit_%1_%2 AFTER %3 ON %1 "
                                       "WHEN NOT EXISTS (SELECT 1 FROM local_edit_own) BEGIN %4 END")
                            .arg(table, event, event.toUpper(), t.body),
                        "begin");
        }
    }
    if (!ok)
        end(db);
    return ok;
}

bool take(QSqlDatabase db, Edits *edits)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT kind, cloud_id FROM temp.local_edit_log"))) {
        qWarning().noquote() << "LocalEditWatch::take -" << q.lastError().text();
        return false;
    }
    Edits read;
    while (q.next())
        setOf(&read, q.value(0).toInt()).insert(q.value(1).toInt());
    q.finish();
    if (!run(db, QStringLiteral("DELETE FROM temp.local_edit_log"), "take")
        || !run(db, QStringLiteral("INSERT INTO temp.local_edit_own (one) VALUES (1)"), "take"))
        return false;
    edits->unite(read);
    return true;
}

bool endOwnWrites(QSqlDatabase db)
{
    return run(db, QStringLiteral("DELETE FROM temp.local_edit_own"), "endOwnWrites");
}

void end(QSqlDatabase db)
{
    if (!db.isOpen())
        return;
    for (const QString &name : triggerNames())
        run(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name), "end");
    run(db, QStringLiteral("DROP TABLE IF EXISTS temp.local_edit_log"), "end");
    run(db, QStringLiteral("DROP TABLE IF EXISTS temp.local_edit_own"), "end");
}

} // namespace LocalEditWatch

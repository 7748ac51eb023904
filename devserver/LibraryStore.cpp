#include "LibraryStore.h"

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <memory>

namespace devserver {

namespace {

const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS lib_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS lib_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_user_id INTEGER NOT NULL,"
    " team_id INTEGER NULL, name TEXT NOT NULL, short_name TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '',"
    " sort_order INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS lib_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_user_id INTEGER NOT NULL,"
    " team_id INTEGER NULL, group_id INTEGER NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '',"
    " sort_order INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS lib_scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_user_id INTEGER NOT NULL,"
    " team_id INTEGER NULL, category_id INTEGER NOT NULL, title TEXT NOT NULL, plain_content TEXT NOT NULL DEFAULT '',"
    " json_data TEXT NOT NULL DEFAULT '[]', image_files TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '',"
    " text_color TEXT NULL, sort_order INTEGER NOT NULL DEFAULT 1, item_type INTEGER NOT NULL DEFAULT 0,"
    " hotkey TEXT NOT NULL DEFAULT '', match_keywords TEXT NOT NULL DEFAULT '',"
    " attachment_file TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS lib_phrases (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
    " content TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL, version INTEGER NOT NULL, UNIQUE (user_id, content))",
    "CREATE TABLE IF NOT EXISTS lib_tombstones (record_type TEXT NOT NULL, record_id INTEGER NOT NULL,"
    " owner_user_id INTEGER NOT NULL, team_id INTEGER NULL, deleted_at TEXT NOT NULL, version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_devices (user_id INTEGER NOT NULL, device_key TEXT NOT NULL,"
    " pending_kind TEXT NULL, pending_at INTEGER NULL, last_confirmed_at TEXT NULL,"
    " last_incremental_at INTEGER NULL, PRIMARY KEY (user_id, device_key))",
    "CREATE TABLE IF NOT EXISTS sync_pending (user_id INTEGER NOT NULL, device_key TEXT NOT NULL,"
    " record_type TEXT NOT NULL, record_id INTEGER NOT NULL, version INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, device_key, record_type, record_id))",
    "CREATE TABLE IF NOT EXISTS sync_manifest (user_id INTEGER NOT NULL, device_key TEXT NOT NULL,"
    " record_type TEXT NOT NULL, record_id INTEGER NOT NULL, version INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, device_key, record_type, record_id))",
    "CREATE INDEX IF NOT EXISTS idx_lib_groups_owner ON lib_groups(owner_user_id, team_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_groups_team ON lib_groups(team_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_categories_group ON lib_categories(group_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_categories_owner ON lib_categories(owner_user_id, team_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_scripts_category ON lib_scripts(category_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_scripts_owner ON lib_scripts(owner_user_id, team_id)",
    "CREATE INDEX IF NOT EXISTS idx_lib_tombstones_record ON lib_tombstones(record_type, record_id)",
};

// Visibility of a library record under alias a, with placeholders of its own
// so that several clauses can share one statement.
QString visible(const QString &a)
{
    return QStringLiteral("((%1.owner_user_id = :u_%1 AND %1.team_id IS NULL AND :p_%1 = 1) OR "
                          "(%1.team_id IS NOT NULL AND %1.team_id = :t_%1))")
        .arg(a);
}

void bindVisible(QSqlQuery &q, const QString &a, const Viewer &v)
{
    q.bindValue(QStringLiteral(":u_") + a, v.userId);
    q.bindValue(QStringLiteral(":p_") + a, v.hidePersonal ? 0 : 1);
    q.bindValue(QStringLiteral(":t_") + a, v.teamId > 0 ? v.teamId : -1);
}

QJsonValue nullableText(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

QJsonValue nullableInt(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toLongLong());
}

// A text field of a write; never null, so that it binds as a text.
QString text(const QJsonObject &o, const char *key, const QString &fallback = QStringLiteral(""))
{
    const QJsonValue v = o.value(QLatin1String(key));
    const QString value = v.isString() ? v.toString() : fallback;
    return value.isNull() ? QStringLiteral("") : value;
}

std::unique_ptr<LibraryStore> &storeSlot()
{
    static std::unique_ptr<LibraryStore> store;
    return store;
}

} // namespace

LibraryStore &LibraryStore::forServer(DevServer &server)
{
    std::unique_ptr<LibraryStore> &slot = storeSlot();
    if (!slot) {
        slot = std::make_unique<LibraryStore>(server.db());
        QString error;
        if (!slot->open(&error))
            qWarning("LibraryStore::forServer - %s", qPrintable(error));
    }
    return *slot;
}

LibraryStore::LibraryStore(QSqlDatabase db)
    : m_db(db)
{
}

bool LibraryStore::open(QString *error)
{
    QSqlQuery q(m_db);
    for (const char *sql : kTables) {
        if (!q.exec(QString::fromLatin1(sql))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

QString LibraryStore::typeName(Type type)
{
    switch (type) {
    case Group:
        return QStringLiteral("category_group");
    case Category:
        return QStringLiteral("category");
    case Script:
        return QStringLiteral("script");
    case Phrase:
        return QStringLiteral("frequent_phrase");
    }
    return QString();
}

const char *LibraryStore::tableName(Type type)
{
    switch (type) {
    case Group:
        return "lib_groups";
    case Category:
        return "lib_categories";
    case Script:
        return "lib_scripts";
    case Phrase:
        return "lib_phrases";
    }
    return "lib_groups";
}

bool LibraryStore::typeFromName(const QString &name, Type *type)
{
    for (Type t : {Group, Category, Script, Phrase}) {
        if (typeName(t) == name) {
            *type = t;
            return true;
        }
    }
    return false;
}

// UTC, as the client stores every time.
QString LibraryStore::timestamp(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool LibraryStore::begin(QString *error)
{
    if (m_db.transaction())
        return true;
    if (error)
        *error = QStringLiteral("无法开始事务");
    return false;
}

void LibraryStore::abandon(QString *error, const QString &text)
{
    if (error)
        *error = text;
    m_db.rollback();
}

QList<qint64> LibraryStore::ids(QSqlQuery &q)
{
    QList<qint64> out;
    if (q.exec()) {
        while (q.next())
            out << q.value(0).toLongLong();
    }
    return out;
}

Viewer LibraryStore::viewer(qint64 userId) const
{
    Viewer v;
    v.userId = userId;
    QSqlQuery q(m_db);
    // Teams are kept by the account module; without them everyone is personal.
    if (!q.exec(QStringLiteral("SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name IN "
                               "('teams', 'team_members')"))
        || !q.next() || q.value(0).toInt() < 2)
        return v;
    q.prepare(QStringLiteral("SELECT id FROM teams WHERE owner_user_id = ? ORDER BY id LIMIT 1"));
    q.addBindValue(userId);
    if (q.exec() && q.next()) {
        v.teamId = q.value(0).toLongLong();
        v.teamOwner = true;
        return v;
    }
    q.prepare(QStringLiteral("SELECT t.id, t.member_content_policy FROM team_members m JOIN teams t "
                             "ON t.id = m.team_id WHERE m.user_id = ? LIMIT 1"));
    q.addBindValue(userId);
    if (q.exec() && q.next()) {
        v.teamId = q.value(0).toLongLong();
        v.hidePersonal = q.value(1).toString() == QLatin1String("team_only");
    }
    return v;
}

// ---------------------------------------------------------------------------
// Reading

struct LibraryStore::Columns
{
    enum Field {
        Id, SortOrder, CreatedAt, UpdatedAt, Name, ShortName, Color, TeamId, GroupId, CategoryId, Title, PlainContent,
        JsonData, ImageFiles, TextColor, ItemType, Hotkey, MatchKeywords, AttachmentFile, Content, FieldCount
    };
    explicit Columns(const QSqlRecord &r)
    {
        static const char *const names[FieldCount] = {
            "id", "sort_order", "created_at", "updated_at", "name", "short_name", "color", "team_id", "group_id",
            "category_id", "title", "plain_content", "json_data", "image_files", "text_color", "item_type", "hotkey",
            "match_keywords", "attachment_file", "content"};
        for (int f = 0; f < FieldCount; ++f)
            index[f] = r.indexOf(QLatin1String(names[f]));
    }
    int index[FieldCount];
};

QJsonObject LibraryStore::recordFrom(Type type, const QSqlQuery &q) const
{
    return recordFrom(type, q, Columns(q.record()));
}

QJsonObject LibraryStore::recordFrom(Type type, const QSqlQuery &q, const Columns &columns) const
{
    auto v = [&](Columns::Field f) { return q.value(columns.index[f]); };
    QJsonObject o;
    o.insert(QStringLiteral("id"), v(Columns::Id).toLongLong());
    o.insert(QStringLiteral("sort_order"), v(Columns::SortOrder).toInt());
    o.insert(QStringLiteral("created_at"), v(Columns::CreatedAt).toString());
    o.insert(QStringLiteral("updated_at"), v(Columns::UpdatedAt).toString());
    switch (type) {
    case Group:
        o.insert(QStringLiteral("name"), v(Columns::Name).toString());
        o.insert(QStringLiteral("short_name"), v(Columns::ShortName).toString());
        o.insert(QStringLiteral("color"), v(Columns::Color).toString());
        o.insert(QStringLiteral("team_id"), nullableInt(v(Columns::TeamId)));
        break;
    case Category:
        o.insert(QStringLiteral("name"), v(Columns::Name).toString());
        o.insert(QStringLiteral("color"), v(Columns::Color).toString());
        o.insert(QStringLiteral("group_id"), v(Columns::GroupId).toLongLong());
        o.insert(QStringLiteral("team_id"), nullableInt(v(Columns::TeamId)));
        break;
    case Script:
        o.insert(QStringLiteral("category_id"), v(Columns::CategoryId).toLongLong());
        o.insert(QStringLiteral("title"), v(Columns::Title).toString());
        o.insert(QStringLiteral("plain_content"), v(Columns::PlainContent).toString());
        o.insert(QStringLiteral("json_data"), v(Columns::JsonData).toString());
        o.insert(QStringLiteral("image_files"), v(Columns::ImageFiles).toString());
        o.insert(QStringLiteral("color"), v(Columns::Color).toString());
        o.insert(QStringLiteral("text_color"), nullableText(v(Columns::TextColor)));
        o.insert(QStringLiteral("item_type"), v(Columns::ItemType).toInt());
        o.insert(QStringLiteral("hotkey"), v(Columns::Hotkey).toString());
        o.insert(QStringLiteral("match_keywords"), v(Columns::MatchKeywords).toString());
        o.insert(QStringLiteral("attachment_file"), v(Columns::AttachmentFile).toString());
        o.insert(QStringLiteral("team_id"), nullableInt(v(Columns::TeamId)));
        break;
    case Phrase:
        o.insert(QStringLiteral("content"), v(Columns::Content).toString());
        break;
    }
    return o;
}

QJsonArray LibraryStore::records(Type type, QSqlQuery &q) const
{
    QJsonArray out;
    if (q.exec()) {
        const Columns columns(q.record());
        while (q.next())
            out.append(recordFrom(type, q, columns));
    }
    return out;
}

QJsonArray LibraryStore::listGroups(const Viewer &viewer) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT g.* FROM lib_groups g WHERE %1 ORDER BY g.sort_order, g.id").arg(visible(QStringLiteral("g"))));
    bindVisible(q, QStringLiteral("g"), viewer);
    return records(Group, q);
}

QJsonArray LibraryStore::listCategories(const Viewer &viewer) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT c.* FROM lib_categories c JOIN lib_groups g ON g.id = c.group_id WHERE %1 "
                             "ORDER BY g.sort_order, g.id, c.sort_order, c.id")
                  .arg(visible(QStringLiteral("c"))));
    bindVisible(q, QStringLiteral("c"), viewer);
    return records(Category, q);
}

QJsonArray LibraryStore::listScripts(const Viewer &viewer, qint64 categoryId) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT s.* FROM lib_scripts s JOIN lib_categories c ON c.id = s.category_id "
                             "JOIN lib_groups g ON g.id = c.group_id WHERE %1%2 "
                             "ORDER BY g.sort_order, g.id, c.sort_order, c.id, s.sort_order, s.id")
                  .arg(visible(QStringLiteral("s")),
                       categoryId > 0 ? QStringLiteral(" AND s.category_id = :cid") : QString()));
    bindVisible(q, QStringLiteral("s"), viewer);
    if (categoryId > 0)
        q.bindValue(QStringLiteral(":cid"), categoryId);
    return records(Script, q);
}

QJsonArray LibraryStore::listPhrases(qint64 userId) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT * FROM lib_phrases WHERE user_id = ? ORDER BY sort_order, id"));
    q.addBindValue(userId);
    return records(Phrase, q);
}

bool LibraryStore::isVisible(const Viewer &viewer, Type type, qint64 id) const
{
    QSqlQuery q(m_db);
    if (type == Phrase) {
        q.prepare(QStringLiteral("SELECT 1 FROM lib_phrases WHERE id = ? AND user_id = ?"));
        q.addBindValue(id);
        q.addBindValue(viewer.userId);
        return q.exec() && q.next();
    }
    q.prepare(QStringLiteral("SELECT 1 FROM %1 r WHERE r.id = :id AND %2")
                  .arg(QLatin1String(tableName(type)), visible(QStringLiteral("r"))));
    q.bindValue(QStringLiteral(":id"), id);
    bindVisible(q, QStringLiteral("r"), viewer);
    return q.exec() && q.next();
}

bool LibraryStore::isWritable(const Viewer &viewer, Type type, qint64 id) const
{
    if (!isVisible(viewer, type, id))
        return false;
    if (type == Phrase)
        return true;
    qint64 owner = 0;
    QVariant team;
    if (!scopeOf(type, id, &owner, &team))
        return false;
    if (team.isNull())
        return owner == viewer.userId;
    return viewer.teamOwner && team.toLongLong() == viewer.teamId;
}

QJsonObject LibraryStore::record(Type type, qint64 id) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(QLatin1String(tableName(type))));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return QJsonObject();
    return recordFrom(type, q);
}

QVariant LibraryStore::column(Type type, qint64 id, const char *name) const
{
    // name is one of the callers' fixed column names.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(name), QLatin1String(tableName(type))));
    q.addBindValue(id);
    if (q.exec() && q.next())
        return q.value(0);
    return QVariant();
}

bool LibraryStore::scopeOf(Type type, qint64 id, qint64 *owner, QVariant *team) const
{
    QSqlQuery q(m_db);
    if (type == Phrase)
        q.prepare(QStringLiteral("SELECT user_id, NULL FROM lib_phrases WHERE id = ?"));
    else
        q.prepare(QStringLiteral("SELECT owner_user_id, team_id FROM %1 WHERE id = ?").arg(QLatin1String(tableName(type))));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return false;
    *owner = q.value(0).toLongLong();
    *team = q.value(1);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

qint64 LibraryStore::nextVersion()
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("INSERT INTO lib_meta (key, value) VALUES ('version', 1) "
                          "ON CONFLICT(key) DO UPDATE SET value = value + 1"));
    if (q.exec(QStringLiteral("SELECT value FROM lib_meta WHERE key = 'version'")) && q.next())
        return q.value(0).toLongLong();
    return 0;
}

QString LibraryStore::nextUpdatedAt(Type type, qint64 id)
{
    // Every write of a record gives it a later "updated_at" than before: the
    // client compares the text to decide whether a row changed.
    QString stamp = timestamp(AccountRules::instance().now());
    const QString previous = id > 0 ? column(type, id, "updated_at").toString() : QString();
    if (!previous.isEmpty() && stamp <= previous) {
        const QDateTime prev = QDateTime::fromString(previous, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (prev.isValid())
            stamp = timestamp(prev.toSecsSinceEpoch() + 1);
    }
    return stamp;
}

bool LibraryStore::tombstone(Type type, qint64 id, qint64 owner, const QVariant &teamId, const QString &deletedAt)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO lib_tombstones (record_type, record_id, owner_user_id, team_id, deleted_at, "
                             "version) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(typeName(type));
    q.addBindValue(id);
    q.addBindValue(owner);
    q.addBindValue(teamId);
    q.addBindValue(deletedAt);
    q.addBindValue(nextVersion());
    return q.exec();
}

qint64 LibraryStore::insertRecord(Type type, const QStringList &columns, const QVariantList &values, const QString &now,
                                  QString *error)
{
    const QStringList names = columns + QStringList{QStringLiteral("created_at"), QStringLiteral("updated_at"),
                                                    QStringLiteral("version")};
    QSqlQuery q(m_db);
    // The column names are the callers' fixed ones; every value is bound.
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QLatin1String(tableName(type)), names.join(QStringLiteral(", ")),
                       QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(now);
    q.addBindValue(now);
    q.addBindValue(nextVersion());
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toLongLong();
}

QString LibraryStore::setColumns(Type type, qint64 id, const QStringList &columns, const QVariantList &values,
                                 QString *error)
{
    const QString stamp = nextUpdatedAt(type, id);
    QStringList assignments;
    for (const QString &c : columns)
        assignments << c + QStringLiteral(" = ?");
    assignments << QStringLiteral("updated_at = ?") << QStringLiteral("version = ?");
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                  .arg(QLatin1String(tableName(type)), assignments.join(QStringLiteral(", "))));
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(stamp);
    q.addBindValue(nextVersion());
    q.addBindValue(id);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return QString();
    }
    return stamp;
}

qint64 LibraryStore::create(Type type, qint64 ownerUserId, qint64 teamId, const QJsonObject &f, QString *error)
{
    auto fail = [&](const QString &text) {
        abandon(error, text);
        return qint64(0);
    };
    if (!m_db.transaction())
        return fail(QStringLiteral("无法开始事务"));
    const QString now = timestamp(AccountRules::instance().now());
    // The given order, else after the last record of the parent.
    auto sortOrder = [&](const char *parentColumn, qint64 parent) {
        if (f.value(QStringLiteral("sort_order")).toInt(0) >= 1)
            return f.value(QStringLiteral("sort_order")).toInt();
        QSqlQuery m(m_db);
        m.prepare(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM %1 WHERE %2 = ?")
                      .arg(QLatin1String(tableName(type)), QLatin1String(parentColumn)));
        m.addBindValue(parent);
        return (m.exec() && m.next()) ? m.value(0).toInt() + 1 : 1;
    };

    qint64 owner = ownerUserId;
    QVariant team = teamId > 0 ? QVariant(teamId) : QVariant(QMetaType::fromType<qint64>());
    QStringList columns;
    QVariantList values;
    switch (type) {
    case Group: {
        const QString name = text(f, "name").trimmed();
        if (name.isEmpty())
            return fail(QStringLiteral("一级分组名称不能为空"));
        const QString shortName = text(f, "short_name").trimmed();
        columns = QStringList{QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("name"),
                              QStringLiteral("short_name"), QStringLiteral("color"), QStringLiteral("sort_order")};
        values = QVariantList{owner, team, name, shortName.isNull() ? QStringLiteral("") : shortName, text(f, "color"),
                              sortOrder("owner_user_id", owner)};
        break;
    }
    case Category: {
        // A category takes its group's scope.
        const qint64 groupId = f.value(QStringLiteral("group_id")).toVariant().toLongLong();
        if (!scopeOf(Group, groupId, &owner, &team))
            return fail(QStringLiteral("一级分组不存在"));
        const QString name = text(f, "name");
        if (name.trimmed().isEmpty())
            return fail(QStringLiteral("分类名称不能为空"));
        columns = QStringList{QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("group_id"),
                              QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("sort_order")};
        values = QVariantList{owner, team, groupId, name, text(f, "color"), sortOrder("group_id", groupId)};
        break;
    }
    case Script: {
        // A script takes its category's scope.
        const qint64 categoryId = f.value(QStringLiteral("category_id")).toVariant().toLongLong();
        if (!scopeOf(Category, categoryId, &owner, &team))
            return fail(QStringLiteral("分类不存在"));
        const QJsonValue textColor = f.value(QStringLiteral("text_color"));
        columns = QStringList{QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("category_id"),
                              QStringLiteral("title"), QStringLiteral("plain_content"), QStringLiteral("json_data"),
                              QStringLiteral("image_files"), QStringLiteral("color"), QStringLiteral("text_color"),
                              QStringLiteral("sort_order"), QStringLiteral("item_type"), QStringLiteral("hotkey"),
                              QStringLiteral("match_keywords"), QStringLiteral("attachment_file")};
        values = QVariantList{owner,
                              team,
                              categoryId,
                              text(f, "title"),
                              text(f, "plain_content"),
                              text(f, "json_data", QStringLiteral("[]")),
                              text(f, "image_files"),
                              text(f, "color"),
                              textColor.isString() ? QVariant(textColor.toString()) : QVariant(QMetaType::fromType<QString>()),
                              sortOrder("category_id", categoryId),
                              f.value(QStringLiteral("item_type")).toInt(0),
                              text(f, "hotkey"),
                              text(f, "match_keywords"),
                              text(f, "attachment_file")};
        break;
    }
    case Phrase: {
        const QString content = text(f, "content").trimmed();
        if (content.isEmpty())
            return fail(QStringLiteral("短语不能为空"));
        columns = QStringList{QStringLiteral("user_id"), QStringLiteral("content"), QStringLiteral("sort_order")};
        values = QVariantList{owner, content, sortOrder("user_id", owner)};
        break;
    }
    }
    QString insertError;
    const qint64 id = insertRecord(type, columns, values, now, &insertError);
    // The only way a phrase insert fails is its content being taken.
    if (id < 1)
        return fail(type == Phrase ? QStringLiteral("该短语已存在") : insertError);
    if (!m_db.commit())
        return fail(QStringLiteral("提交事务失败"));
    return id;
}

bool LibraryStore::update(Type type, qint64 id, const QJsonObject &f, QString *error)
{
    auto fail = [&](const QString &text) {
        abandon(error, text);
        return false;
    };
    if (!m_db.transaction())
        return fail(QStringLiteral("无法开始事务"));
    {
        qint64 owner = 0;
        QVariant team;
        if (!scopeOf(type, id, &owner, &team))
            return fail(QStringLiteral("记录不存在"));
    }

    // The columns a record of this type takes from the client's keys.
    QStringList columns;
    QVariantList values;
    auto take = [&](const char *key, bool nullable = false) {
        const QJsonValue v = f.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        columns << QString::fromLatin1(key);
        if (v.isNull() && nullable)
            values << QVariant(QMetaType::fromType<QString>());
        else if (v.isDouble())
            values << v.toVariant();
        else
            values << v.toString();
    };
    take("sort_order");
    switch (type) {
    case Group:
        take("name");
        take("short_name");
        take("color");
        break;
    case Category:
        take("name");
        take("color");
        break;
    case Script:
        for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "item_type", "hotkey",
                                "match_keywords", "attachment_file"})
            take(key);
        take("text_color", true);
        break;
    case Phrase:
        take("content");
        break;
    }

    // A new parent moves the record into the parent's scope, with its contents.
    QVariant newTeam;
    bool moved = false;
    auto takeParent = [&](Type parentType, const char *key) {
        const qint64 parent = f.value(QLatin1String(key)).toVariant().toLongLong();
        qint64 owner = 0;
        if (!scopeOf(parentType, parent, &owner, &newTeam))
            return false;
        columns << QString::fromLatin1(key) << QStringLiteral("team_id");
        values << parent << newTeam;
        return true;
    };
    if (type == Category && f.contains(QStringLiteral("group_id"))) {
        if (!takeParent(Group, "group_id"))
            return fail(QStringLiteral("一级分组不存在"));
        moved = true;
    }
    if (type == Script && f.contains(QStringLiteral("category_id")) && !takeParent(Category, "category_id"))
        return fail(QStringLiteral("分类不存在"));

    QString writeError;
    if (setColumns(type, id, columns, values, &writeError).isEmpty())
        return fail(writeError);

    if (moved) {
        QSqlQuery s(m_db);
        s.prepare(QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ? AND team_id IS NOT ?"));
        s.addBindValue(id);
        s.addBindValue(newTeam);
        for (qint64 scriptId : ids(s)) {
            if (setColumns(Script, scriptId, {QStringLiteral("team_id")}, {newTeam}, &writeError).isEmpty())
                return fail(writeError);
        }
    }
    if (!m_db.commit())
        return fail(QStringLiteral("提交事务失败"));
    return true;
}

bool LibraryStore::remove(Type type, qint64 id, QString *error)
{
    auto fail = [&](const QString &text) {
        abandon(error, text);
        return false;
    };
    if (!m_db.transaction())
        return fail(QStringLiteral("无法开始事务"));
    const QString now = timestamp(AccountRules::instance().now());

    // Everything the record contains, innermost first.
    QList<QPair<Type, qint64>> doomed;
    auto collect = [&](Type t, const QString &sql, qint64 parent) {
        QSqlQuery q(m_db);
        q.prepare(sql);
        q.addBindValue(parent);
        for (qint64 recordId : ids(q))
            doomed.append({t, recordId});
    };
    if (type == Group) {
        collect(Script, QStringLiteral("SELECT s.id FROM lib_scripts s JOIN lib_categories c ON c.id = s.category_id "
                                       "WHERE c.group_id = ?"), id);
        collect(Category, QStringLiteral("SELECT id FROM lib_categories WHERE group_id = ?"), id);
    } else if (type == Category) {
        collect(Script, QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ?"), id);
    }
    doomed.append({type, id});

    for (const auto &[t, recordId] : std::as_const(doomed)) {
        qint64 owner = 0;
        QVariant team;
        if (!scopeOf(t, recordId, &owner, &team)) {
            if (t == type && recordId == id)
                return fail(QStringLiteral("记录不存在"));
            continue;
        }
        QSqlQuery del(m_db);
        del.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(tableName(t))));
        del.addBindValue(recordId);
        if (!del.exec() || !tombstone(t, recordId, owner, team, now))
            return fail(QStringLiteral("删除失败"));
    }
    if (!m_db.commit())
        return fail(QStringLiteral("提交事务失败"));
    return true;
}

QJsonObject LibraryStore::seed(qint64 userId, const SeedCounts &counts, QString *error)
{
    if (!begin(error))
        return QJsonObject();
    const QString now = timestamp(AccountRules::instance().now());
    const QVariant team = counts.teamId > 0 ? QVariant(counts.teamId) : QVariant(QMetaType::fromType<qint64>());
    qint64 version = nextVersion();

    QSqlQuery base(m_db);
    int groupOrder = 0;
    base.prepare(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM lib_groups WHERE owner_user_id = ?"));
    base.addBindValue(userId);
    if (base.exec() && base.next())
        groupOrder = base.value(0).toInt();

    QSqlQuery g(m_db), c(m_db), s(m_db), p(m_db);
    g.prepare(QStringLiteral("INSERT INTO lib_groups (owner_user_id, team_id, name, short_name, color, sort_order, "
                             "created_at, updated_at, version) VALUES (?, ?, ?, '', '', ?, ?, ?, ?)"));
    c.prepare(QStringLiteral("INSERT INTO lib_categories (owner_user_id, team_id, group_id, name, color, sort_order, "
                             "created_at, updated_at, version) VALUES (?, ?, ?, ?, '', ?, ?, ?, ?)"));
    s.prepare(QStringLiteral("INSERT INTO lib_scripts (owner_user_id, team_id, category_id, title, plain_content, "
                             "json_data, image_files, color, text_color, sort_order, item_type, hotkey, match_keywords, "
                             "attachment_file, created_at, updated_at, version) "
                             "VALUES (?, ?, ?, ?, ?, ?, '', '', NULL, ?, 0, '', ?, '', ?, ?, ?)"));
    p.prepare(QStringLiteral("INSERT INTO lib_phrases (user_id, content, sort_order, created_at, updated_at, version) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    QJsonArray groupIds, categoryIds;
    int scripts = 0;
    bool ok = true;
    for (int gi = 0; ok && gi < counts.groups; ++gi) {
        g.addBindValue(userId);
        g.addBindValue(team);
        g.addBindValue(QStringLiteral("分组%1").arg(groupOrder + gi + 1));
        g.addBindValue(groupOrder + gi + 1);
        g.addBindValue(now);
        g.addBindValue(now);
        g.addBindValue(version);
        ok = g.exec();
        const qint64 groupId = g.lastInsertId().toLongLong();
        groupIds.append(groupId);
        for (int ci = 0; ok && ci < counts.categoriesPerGroup; ++ci) {
            c.addBindValue(userId);
            c.addBindValue(team);
            c.addBindValue(groupId);
            c.addBindValue(QStringLiteral("分类%1-%2").arg(gi + 1).arg(ci + 1));
            c.addBindValue(ci + 1);
            c.addBindValue(now);
            c.addBindValue(now);
            c.addBindValue(version);
            ok = c.exec();
            const qint64 categoryId = c.lastInsertId().toLongLong();
            categoryIds.append(categoryId);
            for (int si = 0; ok && si < counts.scriptsPerCategory; ++si) {
                const QString content = QStringLiteral("您好，感谢您的咨询。这是第%1条话术，内容用于同步测试，"
                                                       "包含常见的回复文字和标点。")
                                            .arg(++scripts);
                const QJsonArray items{QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), content}}};
                s.addBindValue(userId);
                s.addBindValue(team);
                s.addBindValue(categoryId);
                s.addBindValue(QStringLiteral("话术 %1").arg(scripts));
                s.addBindValue(content);
                s.addBindValue(QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
                s.addBindValue(si + 1);
                s.addBindValue(QStringLiteral("问候,咨询"));
                s.addBindValue(now);
                s.addBindValue(now);
                s.addBindValue(version);
                ok = s.exec();
            }
        }
    }
    int phraseOrder = 0;
    for (int pi = 0; ok && pi < counts.phrases; ++pi) {
        p.addBindValue(userId);
        p.addBindValue(QStringLiteral("常用短语 %1-%2").arg(version).arg(pi + 1));
        p.addBindValue(++phraseOrder);
        p.addBindValue(now);
        p.addBindValue(now);
        p.addBindValue(version);
        ok = p.exec();
    }
    if (!ok || !m_db.commit()) {
        abandon(error, QStringLiteral("写入失败"));
        return QJsonObject();
    }
    return QJsonObject{{QStringLiteral("group_ids"), groupIds},
                       {QStringLiteral("category_ids"), categoryIds},
                       {QStringLiteral("scripts"), scripts},
                       {QStringLiteral("phrases"), counts.phrases}};
}

QJsonObject LibraryStore::churn(qint64 userId, int updates, int deletes, int creates, QString *error)
{
    auto fail = [&](const QString &text) {
        abandon(error, text);
        return QJsonObject();
    };
    if (!m_db.transaction())
        return fail(QStringLiteral("无法开始事务"));
    const QString now = timestamp(AccountRules::instance().now() + 1);
    const qint64 version = nextVersion();
    QList<qint64> ids;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id FROM lib_scripts WHERE owner_user_id = ? ORDER BY id LIMIT ?"));
        q.addBindValue(userId);
        q.addBindValue(updates + deletes);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next())
            ids << q.value(0).toLongLong();
    }
    QSqlQuery up(m_db), del(m_db), tomb(m_db), ins(m_db);
    up.prepare(QStringLiteral("UPDATE lib_scripts SET title = title || ' *', plain_content = plain_content || ' *', "
                              "updated_at = ?, version = ? WHERE id = ?"));
    del.prepare(QStringLiteral("DELETE FROM lib_scripts WHERE id = ?"));
    tomb.prepare(QStringLiteral("INSERT INTO lib_tombstones (record_type, record_id, owner_user_id, team_id, deleted_at, "
                                "version) VALUES ('script', ?, ?, NULL, ?, ?)"));
    int updated = 0, deleted = 0, created = 0;
    for (int i = 0; i < ids.size(); ++i) {
        if (i < updates) {
            up.addBindValue(now);
            up.addBindValue(version);
            up.addBindValue(ids.at(i));
            if (!up.exec())
                return fail(up.lastError().text());
            ++updated;
        } else {
            del.addBindValue(ids.at(i));
            tomb.addBindValue(ids.at(i));
            tomb.addBindValue(userId);
            tomb.addBindValue(now);
            tomb.addBindValue(version);
            if (!del.exec() || !tomb.exec())
                return fail(QStringLiteral("删除失败"));
            ++deleted;
        }
    }
    QList<QPair<qint64, QVariant>> categories;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT id, team_id FROM lib_categories WHERE owner_user_id = ? ORDER BY id"));
        q.addBindValue(userId);
        if (q.exec()) {
            while (q.next())
                categories.append({q.value(0).toLongLong(), q.value(1)});
        }
    }
    ins.prepare(QStringLiteral("INSERT INTO lib_scripts (owner_user_id, team_id, category_id, title, plain_content, "
                               "json_data, image_files, color, text_color, sort_order, item_type, hotkey, "
                               "match_keywords, attachment_file, created_at, updated_at, version) "
                               "VALUES (?, ?, ?, ?, ?, '[]', '', '', NULL, ?, 0, '', '', '', ?, ?, ?)"));
    for (int i = 0; i < creates && !categories.isEmpty(); ++i) {
        const auto &category = categories.at(i % categories.size());
        ins.addBindValue(userId);
        ins.addBindValue(category.second);
        ins.addBindValue(category.first);
        ins.addBindValue(QStringLiteral("新话术 %1").arg(i + 1));
        ins.addBindValue(QStringLiteral("新增的话术内容 %1").arg(i + 1));
        ins.addBindValue(100000 + i);
        ins.addBindValue(now);
        ins.addBindValue(now);
        ins.addBindValue(version);
        if (!ins.exec())
            return fail(ins.lastError().text());
        ++created;
    }
    if (!m_db.commit())
        return fail(QStringLiteral("提交事务失败"));
    return QJsonObject{{QStringLiteral("updated"), updated},
                       {QStringLiteral("deleted"), deleted},
                       {QStringLiteral("created"), created}};
}

// ---------------------------------------------------------------------------
// Sync state

QString LibraryStore::deviceKey(const Request &request, const AuthResult &auth)
{
    QString key = request.query.queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded);
    if (key.isEmpty())
        key = QString::fromUtf8(request.header("X-Device-Id"));
    if (key.isEmpty())
        key = auth.deviceId;
    if (key.isEmpty())
        key = QStringLiteral("session:") + auth.sessionId;
    return key;
}

bool LibraryStore::snapshotInto(const QString &table, const Viewer &viewer, const QString &deviceKey)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE user_id = ? AND device_key = ?").arg(table));
    q.addBindValue(viewer.userId);
    q.addBindValue(deviceKey);
    if (!q.exec())
        return false;
    for (Type t : {Group, Category, Script}) {
        q.prepare(QStringLiteral("INSERT INTO %1 (user_id, device_key, record_type, record_id, version) "
                                 "SELECT :uid, :key, :type, r.id, r.version FROM %2 r WHERE %3")
                      .arg(table, QLatin1String(tableName(t)), visible(QStringLiteral("r"))));
        q.bindValue(QStringLiteral(":uid"), viewer.userId);
        q.bindValue(QStringLiteral(":key"), deviceKey);
        q.bindValue(QStringLiteral(":type"), typeName(t));
        bindVisible(q, QStringLiteral("r"), viewer);
        if (!q.exec())
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO %1 (user_id, device_key, record_type, record_id, version) "
                             "SELECT :uid, :key, 'frequent_phrase', p.id, p.version FROM lib_phrases p "
                             "WHERE p.user_id = :uid2")
                  .arg(table));
    q.bindValue(QStringLiteral(":uid"), viewer.userId);
    q.bindValue(QStringLiteral(":key"), deviceKey);
    q.bindValue(QStringLiteral(":uid2"), viewer.userId);
    return q.exec();
}

bool LibraryStore::openFullSnapshot(const Viewer &viewer, const QString &deviceKey)
{
    const qint64 now = AccountRules::instance().now();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT pending_kind, pending_at FROM sync_devices WHERE user_id = ? AND device_key = ?"));
    q.addBindValue(viewer.userId);
    q.addBindValue(deviceKey);
    if (q.exec() && q.next() && q.value(0).toString() == QLatin1String("full")
        && q.value(1).toLongLong() > now - 600)
        return true;
    if (!m_db.transaction())
        return false;
    if (!snapshotInto(QStringLiteral("sync_pending"), viewer, deviceKey)) {
        m_db.rollback();
        return false;
    }
    q.prepare(QStringLiteral("INSERT INTO sync_devices (user_id, device_key, pending_kind, pending_at) VALUES (?, ?, 'full', ?) "
                             "ON CONFLICT(user_id, device_key) DO UPDATE SET pending_kind = 'full', "
                             "pending_at = excluded.pending_at"));
    q.addBindValue(viewer.userId);
    q.addBindValue(deviceKey);
    q.addBindValue(now);
    if (!q.exec() || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

QJsonObject LibraryStore::changeSet(const Viewer &viewer, const QString &deviceKey, QString *error)
{
    const qint64 nowSecs = AccountRules::instance().now();
    const QString now = timestamp(nowSecs);
    if (!begin(error))
        return QJsonObject();

    QString lastConfirmed;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT last_confirmed_at FROM sync_devices WHERE user_id = ? AND device_key = ?"));
        q.addBindValue(viewer.userId);
        q.addBindValue(deviceKey);
        if (q.exec() && q.next())
            lastConfirmed = q.value(0).toString();
    }
    bool hasManifest = false;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT 1 FROM sync_manifest WHERE user_id = ? AND device_key = ? LIMIT 1"));
        q.addBindValue(viewer.userId);
        q.addBindValue(deviceKey);
        hasManifest = q.exec() && q.next();
    }

    // Records the device does not hold in this version.
    auto changed = [&](Type t, const QString &from, const QString &order, const QString &where) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT r.* FROM %1 LEFT JOIN sync_manifest m ON m.user_id = :uid AND "
                                 "m.device_key = :key AND m.record_type = :type AND m.record_id = r.id "
                                 "WHERE %2 AND (m.record_id IS NULL OR m.version != r.version) ORDER BY %3")
                      .arg(from, where, order));
        q.bindValue(QStringLiteral(":uid"), viewer.userId);
        q.bindValue(QStringLiteral(":key"), deviceKey);
        q.bindValue(QStringLiteral(":type"), typeName(t));
        if (t != Phrase)
            bindVisible(q, QStringLiteral("r"), viewer);
        else
            q.bindValue(QStringLiteral(":puid"), viewer.userId);
        return records(t, q);
    };
    const QString vis = visible(QStringLiteral("r"));
    const QJsonArray groups = changed(Group, QStringLiteral("lib_groups r"), QStringLiteral("r.sort_order, r.id"), vis);
    const QJsonArray categories =
        changed(Category, QStringLiteral("lib_categories r JOIN lib_groups g ON g.id = r.group_id"),
                QStringLiteral("g.sort_order, g.id, r.sort_order, r.id"), vis);
    const QJsonArray scripts = changed(Script,
                                       QStringLiteral("lib_scripts r JOIN lib_categories c ON c.id = r.category_id "
                                                      "JOIN lib_groups g ON g.id = c.group_id"),
                                       QStringLiteral("g.sort_order, g.id, c.sort_order, c.id, r.sort_order, r.id"), vis);
    const QJsonArray phrases = changed(Phrase, QStringLiteral("lib_phrases r"), QStringLiteral("r.sort_order, r.id"),
                                       QStringLiteral("r.user_id = :puid"));

    // Records the device holds that the caller no longer sees.
    QJsonArray deletions;
    for (Type t : {Group, Category, Script, Phrase}) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        const QString cond = t == Phrase ? QStringLiteral("r.user_id = :puid") : vis;
        q.prepare(QStringLiteral("SELECT m.record_id, (SELECT deleted_at FROM lib_tombstones tb WHERE "
                                 "tb.record_type = m.record_type AND tb.record_id = m.record_id ORDER BY tb.version "
                                 "DESC LIMIT 1) FROM sync_manifest m LEFT JOIN %1 r ON r.id = m.record_id AND %2 "
                                 "WHERE m.user_id = :uid AND m.device_key = :key AND m.record_type = :type AND "
                                 "r.id IS NULL ORDER BY m.record_id")
                      .arg(QLatin1String(tableName(t)), cond));
        q.bindValue(QStringLiteral(":uid"), viewer.userId);
        q.bindValue(QStringLiteral(":key"), deviceKey);
        q.bindValue(QStringLiteral(":type"), typeName(t));
        if (t == Phrase)
            q.bindValue(QStringLiteral(":puid"), viewer.userId);
        else
            bindVisible(q, QStringLiteral("r"), viewer);
        if (!q.exec())
            continue;
        while (q.next()) {
            const qint64 recordId = q.value(0).toLongLong();
            if (recordId < 1)
                continue;
            const QString deletedAt = q.value(1).isNull() ? now : q.value(1).toString();
            deletions.append(QJsonObject{{QStringLiteral("record_type"), typeName(t)},
                                         {QStringLiteral("record_id"), recordId},
                                         {QStringLiteral("deleted_at"), deletedAt}});
        }
    }

    bool ok = snapshotInto(QStringLiteral("sync_pending"), viewer, deviceKey);
    if (ok) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO sync_devices (user_id, device_key, pending_kind, pending_at, "
                                 "last_incremental_at) VALUES (?, ?, 'incremental', ?, ?) "
                                 "ON CONFLICT(user_id, device_key) DO UPDATE SET pending_kind = 'incremental', "
                                 "pending_at = excluded.pending_at, last_incremental_at = excluded.last_incremental_at"));
        q.addBindValue(viewer.userId);
        q.addBindValue(deviceKey);
        q.addBindValue(nowSecs);
        q.addBindValue(nowSecs);
        ok = q.exec();
    }
    if (!ok || !m_db.commit()) {
        abandon(error, QStringLiteral("生成增量数据失败"));
        return QJsonObject();
    }
    return QJsonObject{{QStringLiteral("deletions"), deletions},
                       {QStringLiteral("category_groups"), groups},
                       {QStringLiteral("categories"), categories},
                       {QStringLiteral("scripts"), scripts},
                       {QStringLiteral("frequent_phrases"), phrases},
                       {QStringLiteral("categories_count"), categories.size()},
                       {QStringLiteral("scripts_count"), scripts.size()},
                       {QStringLiteral("frequent_phrases_count"), phrases.size()},
                       {QStringLiteral("deletions_count"), deletions.size()},
                       {QStringLiteral("sync_time"), now},
                       {QStringLiteral("last_sync_time"), lastConfirmed},
                       {QStringLiteral("is_incremental"), hasManifest}};
}

int LibraryStore::confirm(qint64 userId, const QString &deviceKey, QString *error)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT pending_kind FROM sync_devices WHERE user_id = ? AND device_key = ?"));
    q.addBindValue(userId);
    q.addBindValue(deviceKey);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return 0;   // nothing pending: a repeated confirmation changes nothing
    if (!begin(error))
        return -1;
    bool ok = true;
    int records = 0;
    auto exec = [&](const QString &sql) {
        if (!ok)
            return;
        QSqlQuery s(m_db);
        s.prepare(sql);
        s.addBindValue(userId);
        s.addBindValue(deviceKey);
        ok = s.exec();
        if (ok && sql.startsWith(QLatin1String("INSERT")))
            records = s.numRowsAffected();
    };
    exec(QStringLiteral("DELETE FROM sync_manifest WHERE user_id = ? AND device_key = ?"));
    exec(QStringLiteral("INSERT INTO sync_manifest (user_id, device_key, record_type, record_id, version) "
                        "SELECT user_id, device_key, record_type, record_id, version FROM sync_pending "
                        "WHERE user_id = ? AND device_key = ?"));
    exec(QStringLiteral("DELETE FROM sync_pending WHERE user_id = ? AND device_key = ?"));
    if (ok) {
        QSqlQuery s(m_db);
        s.prepare(QStringLiteral("UPDATE sync_devices SET pending_kind = NULL, pending_at = NULL, last_confirmed_at = ? "
                                 "WHERE user_id = ? AND device_key = ?"));
        s.addBindValue(timestamp(AccountRules::instance().now()));
        s.addBindValue(userId);
        s.addBindValue(deviceKey);
        ok = s.exec();
    }
    if (!ok || !m_db.commit()) {
        abandon(error, QStringLiteral("确认同步失败"));
        return -1;
    }
    return records;
}

QJsonObject LibraryStore::syncState(qint64 userId, const QString &deviceKey) const
{
    QJsonObject state;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(1) FROM sync_manifest WHERE user_id = ? AND device_key = ?"));
    q.addBindValue(userId);
    q.addBindValue(deviceKey);
    state.insert(QStringLiteral("manifest_size"), (q.exec() && q.next()) ? q.value(0).toInt() : 0);
    q.prepare(QStringLiteral("SELECT COUNT(1) FROM sync_pending WHERE user_id = ? AND device_key = ?"));
    q.addBindValue(userId);
    q.addBindValue(deviceKey);
    state.insert(QStringLiteral("pending_size"), (q.exec() && q.next()) ? q.value(0).toInt() : 0);
    q.prepare(QStringLiteral("SELECT pending_kind, last_confirmed_at FROM sync_devices WHERE user_id = ? AND device_key = ?"));
    q.addBindValue(userId);
    q.addBindValue(deviceKey);
    if (q.exec() && q.next()) {
        state.insert(QStringLiteral("pending_kind"), q.value(0).toString());
        state.insert(QStringLiteral("last_confirmed_at"), q.value(1).toString());
    }
    return state;
}

} // namespace devserver

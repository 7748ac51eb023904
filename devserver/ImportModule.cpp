// The library import: POST /api/v1/import/categories and
// POST /api/v1/import/scripts take a batch of records read from a file and
// store them, answering with the cloud ids so the client can write exactly
// what the cloud holds.
//
// A batch holds at most 50 categories or 200 scripts. Every record is
// checked first (names, parents, the caller's rights on the scope, the team
// content policy, the sizes the sync takes); a batch with any refused record stores nothing and
// answers with the refusals in "details". With "dry_run" true the checks
// run and nothing is stored. A record that already exists (by its cloud id;
// else a group or category by name in its parent, a script by title,
// content and type in its category) is updated instead of created, so the
// same file imported twice adds nothing. A batch that carries
// "client_request_id" is answered once: a repeat gets the first reply.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "ReplyLedger.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace devserver {
namespace {

constexpr int kMaxCategories = 50;
constexpr int kMaxScripts = 200;

Reply refuse(qint64 userId, int status, const QString &msg)
{
    return withUser(status == 400 || status == 403 ? Reply::envelope(200, status, msg) : Reply::error(status, msg),
                    userId);
}

qint64 idOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toLongLong();
}

QString textOf(const QJsonObject &o, const char *key)
{
    // "" rather than a null text: the text columns are NOT NULL.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QStringLiteral("");
}

// A record of a parent with this name (case and surrounding blanks ignored),
// in the given scope; 0 when none.
qint64 findByName(QSqlDatabase &db, const char *table, const char *nameColumn, const char *parentColumn,
                  qint64 parent, const QString &name, const QString &extraWhere = QString(),
                  const QVariant &extraValue = QVariant())
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND LOWER(TRIM(%3)) = LOWER(?) %4 ORDER BY id LIMIT 1")
                  .arg(QLatin1String(table), QLatin1String(parentColumn), QLatin1String(nameColumn), extraWhere));
    q.addBindValue(parent);
    q.addBindValue(name.trimmed());
    if (extraValue.isValid())
        q.addBindValue(extraValue);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

struct Context {
    DevServer &server;
    LibraryStore &store;
    qint64 userId;
    Viewer viewer;
    // Whether a category may take scripts, asked once per batch.
    QHash<qint64, QString> categoryRefusals;
};

// The scope a category of the file goes to: its team when it names the
// caller's team, else the personal library.
qint64 scopeOfRecord(const QJsonObject &o)
{
    const qint64 team = idOf(o, "team_id");
    return team > 0 ? team : 0;
}

QString categoryRefusal(const Context &c, const QJsonObject &o)
{
    const QString name = textOf(o, "name").trimmed();
    if (name.isEmpty())
        return QStringLiteral("分类名称不能为空");
    if (name.size() > 100)
        return QStringLiteral("分类名称过长");
    const teams::Refusal rights = teams::writeRefusal(c.server.db(), c.userId, scopeOfRecord(o), QStringLiteral("分类"));
    if (!rights.ok())
        return rights.msg;
    const qint64 cloudId = idOf(o, "cloud_id");
    if (cloudId > 0 && c.store.isVisible(c.viewer, LibraryStore::Category, cloudId)
        && !c.store.isWritable(c.viewer, LibraryStore::Category, cloudId))
        return QStringLiteral("无权修改该分类");
    const qint64 groupId = idOf(o, "group_cloud_id");
    if (groupId > 0 && c.store.isVisible(c.viewer, LibraryStore::Group, groupId)
        && !c.store.isWritable(c.viewer, LibraryStore::Group, groupId))
        return QStringLiteral("无权修改该一级分组");
    return QString();
}

QString scriptRefusal(Context &c, const QJsonObject &o)
{
    const qint64 categoryId = idOf(o, "cloud_category_id");
    if (!c.categoryRefusals.contains(categoryId)) {
        QString why;
        if (categoryId < 1 || !c.store.isVisible(c.viewer, LibraryStore::Category, categoryId))
            why = QStringLiteral("分类不存在");
        else if (!c.store.isWritable(c.viewer, LibraryStore::Category, categoryId))
            why = QStringLiteral("无权修改该分类");
        c.categoryRefusals.insert(categoryId, why);
    }
    if (!c.categoryRefusals.value(categoryId).isEmpty())
        return c.categoryRefusals.value(categoryId);
    const int itemType = o.value(QStringLiteral("item_type")).toInt();
    if (itemType != 0 && itemType != 1)
        return QStringLiteral("话术类型无效");
    if (textOf(o, "title").trimmed().isEmpty() && textOf(o, "plain_content").trimmed().isEmpty())
        return QStringLiteral("话术内容不能为空");
    // The sizes the sync takes: what is stored here can be synced back.
    if (const QString tooLong = scriptSizeRefusal(textOf(o, "title"), textOf(o, "plain_content")); !tooLong.isEmpty())
        return tooLong;
    const qint64 cloudId = idOf(o, "cloud_id");
    if (cloudId > 0 && c.store.isVisible(c.viewer, LibraryStore::Script, cloudId)
        && !c.store.isWritable(c.viewer, LibraryStore::Script, cloudId))
        return QStringLiteral("无权修改该话术");
    return QString();
}

QVariant teamColumn(const QVariant &team)
{
    return team.isNull() ? QVariant(QMetaType::fromType<qint64>()) : team;
}

// After the last record of the parent.
int nextPosition(QSqlDatabase &db, const char *table, const char *parentColumn, qint64 parent)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM %1 WHERE %2 = ?")
                  .arg(QLatin1String(table), QLatin1String(parentColumn)));
    q.addBindValue(parent);
    return q.exec() && q.next() ? q.value(0).toInt() + 1 : 1;
}

// The group a category goes into: the named cloud group when the caller may
// write it, else the group of that name in the scope, else a new one.
qint64 groupFor(Context &c, const QJsonObject &o, const QString &now, QString *error)
{
    QSqlDatabase &db = c.server.db();
    const qint64 teamId = scopeOfRecord(o);
    const qint64 given = idOf(o, "group_cloud_id");
    if (given > 0 && c.store.isWritable(c.viewer, LibraryStore::Group, given))
        return given;
    QString name = textOf(o, "group_name").trimmed();
    if (name.isEmpty())
        name = QStringLiteral("导入");
    const qint64 found = teamId > 0
                             ? findByName(db, "lib_groups", "name", "team_id", teamId, name)
                             : findByName(db, "lib_groups", "name", "owner_user_id", c.userId, name,
                                          QStringLiteral("AND team_id IS NULL"));
    if (found > 0)
        return found;
    // Only a team's owner may write its scope (checked before), so the
    // caller owns the new group either way.
    const qint64 owner = c.userId;
    return c.store.insertRecord(LibraryStore::Group,
                                {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("name"),
                                 QStringLiteral("short_name"), QStringLiteral("color"), QStringLiteral("sort_order")},
                                {owner, teamColumn(teamId > 0 ? QVariant(teamId) : QVariant()),
                                 name, QStringLiteral(""), QStringLiteral(""),
                                 nextPosition(db, "lib_groups", "owner_user_id", owner)},
                                now, error);
}

qint64 storeCategory(Context &c, const QJsonObject &o, const QString &now, QString *error)
{
    const qint64 groupId = groupFor(c, o, now, error);
    if (groupId < 1)
        return 0;
    QSqlDatabase &db = c.server.db();
    const QString name = textOf(o, "name").trimmed();
    qint64 id = idOf(o, "cloud_id");
    if (id < 1 || !c.store.isWritable(c.viewer, LibraryStore::Category, id))
        id = findByName(db, "lib_categories", "name", "group_id", groupId, name);
    if (id > 0) {
        const bool ok = !c.store.setColumns(LibraryStore::Category, id,
                                            {QStringLiteral("name"), QStringLiteral("group_id")}, {name, groupId}, error)
                             .isEmpty();
        return ok ? id : 0;
    }
    // A category takes its group's scope.
    qint64 owner = 0;
    QVariant team;
    if (!c.store.scopeOf(LibraryStore::Group, groupId, &owner, &team)) {
        *error = QStringLiteral("一级分组不存在");
        return 0;
    }
    return c.store.insertRecord(LibraryStore::Category,
                                {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("group_id"),
                                 QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("sort_order")},
                                {owner, teamColumn(team), groupId, name, textOf(o, "color"),
                                 nextPosition(db, "lib_categories", "group_id", groupId)},
                                now, error);
}

qint64 storeScript(Context &c, const QJsonObject &o, const QString &now, QString *error)
{
    QSqlDatabase &db = c.server.db();
    const qint64 categoryId = idOf(o, "cloud_category_id");
    QStringList columns;
    QVariantList values;
    for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "text_color", "hotkey",
                            "match_keywords", "attachment_file"}) {
        columns << QLatin1String(key);
        values << textOf(o, key);
    }
    columns << QStringLiteral("item_type") << QStringLiteral("category_id");
    values << o.value(QStringLiteral("item_type")).toInt() << categoryId;
    qint64 id = idOf(o, "cloud_id");
    if (id < 1 || !c.store.isWritable(c.viewer, LibraryStore::Script, id)) {
        // The same script of an earlier import: same title, content and
        // type in the same category. Scripts that differ in anything of
        // these stay apart, so none is written over another.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ? AND item_type = ? AND title = ?"
                                 " AND plain_content = ? ORDER BY id LIMIT 1"));
        q.addBindValue(categoryId);
        q.addBindValue(o.value(QStringLiteral("item_type")).toInt());
        q.addBindValue(textOf(o, "title"));
        q.addBindValue(textOf(o, "plain_content"));
        id = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    }
    if (id > 0)
        return c.store.setColumns(LibraryStore::Script, id, columns, values, error).isEmpty() ? 0 : id;
    qint64 owner = 0;
    QVariant team;
    if (!c.store.scopeOf(LibraryStore::Category, categoryId, &owner, &team)) {
        *error = QStringLiteral("分类不存在");
        return 0;
    }
    const int sortOrder = o.value(QStringLiteral("sort_order")).toInt() >= 1
                              ? o.value(QStringLiteral("sort_order")).toInt()
                              : nextPosition(db, "lib_scripts", "category_id", categoryId);
    columns << QStringLiteral("owner_user_id") << QStringLiteral("team_id") << QStringLiteral("sort_order");
    values << owner << teamColumn(team) << sortOrder;
    return c.store.insertRecord(LibraryStore::Script, columns, values, now, error);
}

QJsonObject categoryItem(LibraryStore &store, qint64 localId, qint64 categoryId)
{
    QJsonObject item = store.record(LibraryStore::Category, categoryId);
    const qint64 groupId = store.column(LibraryStore::Category, categoryId, "group_id").toLongLong();
    const QJsonObject group = store.record(LibraryStore::Group, groupId);
    item.insert(QStringLiteral("local_id"), localId);
    item.insert(QStringLiteral("cloud_id"), categoryId);
    item.insert(QStringLiteral("group_cloud_id"), groupId);
    item.insert(QStringLiteral("group_name"), group.value(QStringLiteral("name")));
    item.insert(QStringLiteral("group_color"), group.value(QStringLiteral("color")));
    item.insert(QStringLiteral("group_sort_order"), group.value(QStringLiteral("sort_order")));
    item.insert(QStringLiteral("group_created_at"), group.value(QStringLiteral("created_at")));
    item.insert(QStringLiteral("group_updated_at"), group.value(QStringLiteral("updated_at")));
    return item;
}

QJsonObject scriptItem(LibraryStore &store, qint64 localId, qint64 scriptId)
{
    QJsonObject item = store.record(LibraryStore::Script, scriptId);
    item.insert(QStringLiteral("local_id"), localId);
    item.insert(QStringLiteral("cloud_id"), scriptId);
    item.insert(QStringLiteral("cloud_category_id"),
                store.column(LibraryStore::Script, scriptId, "category_id").toLongLong());
    return item;
}

Reply importBatch(DevServer &server, LibraryStore &store, ReplyLedger &ledger, const Request &request,
                  bool categories)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    const qint64 userId = auth.user.id;
    if (!request.isJsonObject())
        return refuse(userId, 400, QStringLiteral("请求格式错误"));
    const QJsonObject body = request.json();
    const QString listKey = categories ? QStringLiteral("categories") : QStringLiteral("scripts");
    const QString kind = categories ? QStringLiteral("category") : QStringLiteral("script");
    if (!body.value(listKey).isArray())
        return refuse(userId, 400, QStringLiteral("请求格式错误"));
    const QJsonArray items = body.value(listKey).toArray();
    const int limit = categories ? kMaxCategories : kMaxScripts;
    if (items.isEmpty())
        return refuse(userId, 400, QStringLiteral("导入内容为空"));
    if (items.size() > limit)
        return refuse(userId, 400, QStringLiteral("单次最多导入%1条").arg(limit));
    const bool dryRun = body.value(QStringLiteral("dry_run")).toBool();
    const QString requestId = textOf(body, "client_request_id");

    QJsonObject data;
    if (!dryRun && ledger.find(userId, kind, requestId, &data))
        return withUser(Reply::ok(data, QStringLiteral("导入成功")), userId);

    Context c{server, store, userId, store.viewer(userId), {}};
    QJsonArray refusals;
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        const QString why = categories ? categoryRefusal(c, o) : scriptRefusal(c, o);
        if (why.isEmpty())
            continue;
        refusals.append(categories ? QJsonObject{{QStringLiteral("name"), textOf(o, "name")}, {QStringLiteral("error"), why}}
                                   : QJsonObject{{QStringLiteral("title"), textOf(o, "title")}, {QStringLiteral("error"), why}});
    }
    QJsonObject details{{categories ? QStringLiteral("error_categories") : QStringLiteral("error_scripts"), refusals}};
    if (dryRun || !refusals.isEmpty()) {
        details.insert(categories ? QStringLiteral("imported_categories") : QStringLiteral("imported_scripts"), QJsonArray());
        return withUser(Reply::ok(QJsonObject{{QStringLiteral("details"), details},
                                              {QStringLiteral("dry_run"), dryRun}}),
                        userId);
    }

    // The whole batch in one transaction: stored whole or not at all.
    QSqlDatabase &db = server.db();
    if (!db.transaction())
        return refuse(userId, 500, QStringLiteral("无法开始事务"));
    const QString now = LibraryStore::timestamp(AccountRules::instance().now());
    QJsonArray stored;
    QList<QPair<qint64, qint64>> ids;
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        QString error;
        const qint64 id = categories ? storeCategory(c, o, now, &error) : storeScript(c, o, now, &error);
        if (id < 1) {
            db.rollback();
            return refuse(userId, 500, error.isEmpty() ? QStringLiteral("导入失败") : error);
        }
        ids.append({idOf(o, "local_id"), id});
    }
    if (!db.commit()) {
        db.rollback();
        return refuse(userId, 500, QStringLiteral("提交事务失败"));
    }
    for (const auto &pair : ids)
        stored.append(categories ? categoryItem(store, pair.first, pair.second) : scriptItem(store, pair.first, pair.second));
    details.insert(categories ? QStringLiteral("error_categories") : QStringLiteral("error_scripts"), refusals);
    details.insert(categories ? QStringLiteral("imported_categories") : QStringLiteral("imported_scripts"), stored);
    data = QJsonObject{{QStringLiteral("details"), details}};
    ledger.remember(userId, kind, requestId, data);
    return withUser(Reply::ok(data, QStringLiteral("导入成功")), userId);
}

void setupImport(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);
    auto ledger = std::make_shared<ReplyLedger>(server.db(), QStringLiteral("import_requests"));
    server.addRoute("POST", QStringLiteral("/api/v1/import/categories"), [&server, &store, ledger](const Request &r) {
        return importBatch(server, store, *ledger, r, true);
    });
    server.addRoute("POST", QStringLiteral("/api/v1/import/scripts"), [&server, &store, ledger](const Request &r) {
        return importBatch(server, store, *ledger, r, false);
    });
}

} // namespace

DEVSERVER_MODULE("import", setupImport);

} // namespace devserver
